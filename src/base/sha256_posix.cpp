#include <openssl/evp.h>
#include <openssl/sha.h>

#include <new>

#include "base/sha256.h"

namespace base {

std::array<uint8_t, 32> Sha256(std::string_view bytes) {
  std::array<uint8_t, 32> out{};
  ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

// The TLS library's digest context; our own implementation stands in when the library cannot
// give one (out of memory), with the same digest.
struct Sha256Stream::State {
  EVP_MD_CTX* ctx = nullptr;
  Sha256PortableStream portable;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(state_->ctx);
    state_->ctx = nullptr;
  }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::string_view bytes) {
  if (state_->ctx)
    (void)EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
  else
    state_->portable.Update(bytes);
}

std::array<uint8_t, 32> Sha256Stream::Finish() {
  if (!state_->ctx) return state_->portable.Finish();
  std::array<uint8_t, 32> out{};
  unsigned int length = 0;
  (void)EVP_DigestFinal_ex(state_->ctx, out.data(), &length);
  return out;
}

}  // namespace base
