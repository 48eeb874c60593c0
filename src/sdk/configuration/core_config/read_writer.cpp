#include "sdk/configuration/core_config/read_writer.h"

#include "sdk/configuration/host_paths.h"

namespace sdk::configuration::core_config {

// Any getter would do: the read makes an object load its file, and the value is dropped.
void ReadWriter::LoadBoth() const {
  (void)zp_->Locale();
  (void)cf_->APIVersion();
}

void ReadWriter::Commit(SaveBatch& batch) const {
  // An empty std::function throws when called, and onError_ is empty in an object built without a
  // lock path.
  if (auto r = batch.Commit(); !r && onError_) onError_(r.error());
}

bool ReadWriter::LockBoth(std::optional<base::platform::FileLock>& lock) const {
  auto taken = LockConfigFile(lockPath_);
  if (!taken) {
    if (onError_) onError_(taken.error());
    return false;
  }
  lock = std::move(*taken);
  return true;
}

void ReadWriter::ClearSession() {
  std::optional<base::platform::FileLock> lock;
  if (!LockBoth(lock)) return;
  LoadBoth();
  SaveBatch batch;
  zp_->ClearSession();
  cf_->ClearSession();
  Commit(batch);
}

void ReadWriter::SetColorEnabled(const std::string& enabled) {
  std::optional<base::platform::FileLock> lock;
  if (!LockBoth(lock)) return;
  LoadBoth();
  SaveBatch batch;
  zp_->SetColorEnabled(enabled);
  cf_->SetColorEnabled(enabled);
  Commit(batch);
}

void ReadWriter::SetLocale(const std::string& locale) {
  std::optional<base::platform::FileLock> lock;
  if (!LockBoth(lock)) return;
  LoadBoth();
  SaveBatch batch;
  zp_->SetLocale(locale);
  cf_->SetLocale(locale);
  Commit(batch);
}

void ReadWriter::SetSSLDisabled(bool disabled) {
  std::optional<base::platform::FileLock> lock;
  if (!LockBoth(lock)) return;
  LoadBoth();
  SaveBatch batch;
  zp_->SetSSLDisabled(disabled);
  cf_->SetSSLDisabled(disabled);
  Commit(batch);
}

void ReadWriter::SetTrace(const std::string& trace) {
  std::optional<base::platform::FileLock> lock;
  if (!LockBoth(lock)) return;
  LoadBoth();
  SaveBatch batch;
  zp_->SetTrace(trace);
  cf_->SetTrace(trace);
  Commit(batch);
}

void ReadWriter::UnsetAPI() {
  std::optional<base::platform::FileLock> lock;
  if (!LockBoth(lock)) return;
  LoadBoth();
  SaveBatch batch;
  zp_->UnsetAPI();
  zp_->SetVarskTargeted(false);
  zp_->SetVarskEnvID("");
  cf_->UnsetAPI();
  Commit(batch);
}

std::string ReadWriter::UserEmail() const {
  std::string email = zp_->UserEmail();
  // A stored IAM token without a readable e-mail claim also leads to the Cloud Foundry token.
  return email.empty() ? cf_->UserEmail() : email;
}

std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler onError) {
  return NewCoreConfigFromPath(CFConfigFilePath(), ConfigFilePath(), std::move(onError));
}

std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cfConfigPath, const std::string& mainConfigPath,
                                                  ErrorHandler onError) {
  // One lock for both files, beside the main file.
  std::string lockPath = LockFileFor(mainConfigPath);
  // The handler is copied here and for the main object and moved only at its last use; an earlier
  // move could leave the later objects without one.
  auto cf = createCFConfigFromPersistor(std::make_unique<DiskPersistor>(cfConfigPath, lockPath), onError);
  auto zp = std::make_unique<zpConfig>(std::make_unique<DiskPersistor>(mainConfigPath, lockPath), onError);
  return std::make_unique<ReadWriter>(std::move(zp), std::move(cf), lockPath, std::move(onError));
}

std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(std::unique_ptr<Persistor> cfPersistor,
                                                       std::unique_ptr<Persistor> mainPersistor, ErrorHandler onError) {
  auto cf = createCFConfigFromPersistor(std::move(cfPersistor), onError);
  auto zp = std::make_unique<zpConfig>(std::move(mainPersistor), onError);
  return std::make_unique<ReadWriter>(std::move(zp), std::move(cf));
}

}  // namespace sdk::configuration::core_config
