#include "client_mgmt.h"

#include <sys/stat.h>

#include <vorpak/deployment_settings.h>

namespace Tamb {

cTambClientMgmt* gpClientMgmt = nullptr;

const std::string cTambClientMgmt::aesMasterKey = Settings::LOCK_AES_KEY;
const std::string cTambClientMgmt::aesInitVector = Settings::LOCK_AES_IV;

namespace ClientMgmtPrivate {

int osDistType(const char* releaseFile) {
  struct stat info;
  return ::stat(releaseFile, &info) == 0 ? 2 : 1;
}

}  // namespace ClientMgmtPrivate

cTambClientMgmt::cTambClientMgmt() : m_callback(nullptr) {}

bool cTambClientMgmt::IsProcessorARM64() { return false; }

int cTambClientMgmt::GetOSDistType() { return ClientMgmtPrivate::osDistType("/etc/redhat-release"); }

void cTambClientMgmt::setCallback(cTambCallback* callback) { m_callback = callback; }

void cTambClientMgmt::LogError(std::string text) {
  if (m_callback != nullptr) m_callback->error(text);
}

void cTambClientMgmt::LogInfo(std::string text) {
  if (m_callback != nullptr) m_callback->info(text);
}

Utils::Aes::Reporter cTambClientMgmt::reporter() {
  return {[this](const std::string& t) { LogError(t); }, [this](const std::string& t) { LogInfo(t); }};
}

int cTambClientMgmt::aesEncryptString(std::string& input, std::string& key, std::string& iv, std::string& output) {
  return Utils::Aes::encryptString(input, key, iv, output, reporter());
}

int cTambClientMgmt::aesDecryptString(std::string& input, std::string& key, std::string& iv, std::string& output) {
  return Utils::Aes::decryptString(input, key, iv, output, reporter(), /*reportErrorQueue=*/true);
}

}  // namespace Tamb
