#include "base/sha256.h"

namespace base {

std::array<uint8_t, 32> Sha256(std::string_view bytes) { return Sha256Portable(bytes); }

struct Sha256Stream::State {
  Sha256PortableStream portable;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}
Sha256Stream::~Sha256Stream() = default;
void Sha256Stream::Update(std::string_view bytes) { state_->portable.Update(bytes); }
std::array<uint8_t, 32> Sha256Stream::Finish() { return state_->portable.Finish(); }

}  // namespace base
