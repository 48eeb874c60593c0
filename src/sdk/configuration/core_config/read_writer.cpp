#include "sdk/configuration/core_config/read_writer.h"

#include "sdk/configuration/config_helpers.h"

namespace sdk::configuration::core_config {

void ReadWriter::LoadBoth() const {
  (void)zp_->Locale();
  (void)cf_->APIVersion();
}

void ReadWriter::ClearSession() {
  LoadBoth();
  zp_->ClearSession();
  cf_->ClearSession();
}

void ReadWriter::SetColorEnabled(const std::string& enabled) {
  LoadBoth();
  zp_->SetColorEnabled(enabled);
  cf_->SetColorEnabled(enabled);
}

void ReadWriter::SetLocale(const std::string& locale) {
  LoadBoth();
  zp_->SetLocale(locale);
  cf_->SetLocale(locale);
}

void ReadWriter::SetSSLDisabled(bool disabled) {
  LoadBoth();
  zp_->SetSSLDisabled(disabled);
  cf_->SetSSLDisabled(disabled);
}

void ReadWriter::SetTrace(const std::string& trace) {
  LoadBoth();
  zp_->SetTrace(trace);
  cf_->SetTrace(trace);
}

void ReadWriter::UnsetAPI() {
  LoadBoth();
  zp_->UnsetAPI();
  zp_->SetVarskTargeted(false);
  zp_->SetVarskEnvID("");
  cf_->UnsetAPI();
}

std::string ReadWriter::UserEmail() const {
  std::string email = zp_->UserEmail();
  return email.empty() ? cf_->UserEmail() : email;
}

std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler onError) {
  return NewCoreConfigFromPath(CFConfigFilePath(), ConfigFilePath(), std::move(onError));
}

std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cfConfigPath, const std::string& mainConfigPath,
                                                  ErrorHandler onError) {
  return NewCoreConfigFromPersistor(std::make_unique<DiskPersistor>(cfConfigPath),
                                    std::make_unique<DiskPersistor>(mainConfigPath), std::move(onError));
}

std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(std::unique_ptr<Persistor> cfPersistor,
                                                       std::unique_ptr<Persistor> mainPersistor,
                                                       ErrorHandler onError) {
  auto cf = createCFConfigFromPersistor(std::move(cfPersistor), onError);
  auto zp = std::make_unique<zpConfig>(std::move(mainPersistor), onError);
  return std::make_unique<ReadWriter>(std::move(zp), std::move(cf));
}

}  // namespace sdk::configuration::core_config
