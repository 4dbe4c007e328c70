#include "common/client_mgmt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <vorpak/deployment_settings.h>

namespace {

namespace fs = std::filesystem;
using namespace Tamb;

struct Recorder : cTambCallback {
  std::vector<std::string> errors, infos, warnings;
  void error(std::string t) override { errors.push_back(t); }
  void warning(std::string t) override { warnings.push_back(t); }
  void info(std::string t) override { infos.push_back(t); }
};

TEST(OsFamilyTest, RedHatReleaseFileDecides) {
  const fs::path file = fs::temp_directory_path() / ("redhat-release." + std::to_string(::getpid()));
  std::ofstream(file) << "Fedora release 39\n";
  EXPECT_EQ(ClientMgmtPrivate::osDistType(file.c_str()), 2);
  fs::remove(file);
  EXPECT_EQ(ClientMgmtPrivate::osDistType(file.c_str()), 1);
  EXPECT_EQ(ClientMgmtPrivate::osDistType("/no/such/folder/redhat-release"), 1);

  const int expected = fs::exists("/etc/redhat-release") ? 2 : 1;
  EXPECT_EQ(cTambClientMgmt::GetOSDistType(), expected);
  EXPECT_FALSE(cTambClientMgmt::IsProcessorARM64());
}

TEST(ClientMgmtTest, ReportsGoToTheCallbackOnlyWhenSet) {
  cTambClientMgmt mgmt;
  mgmt.LogError("dropped");
  mgmt.LogInfo("dropped");

  Recorder r;
  mgmt.setCallback(&r);
  mgmt.LogError("e1");
  mgmt.LogInfo("i1");
  EXPECT_EQ(r.errors, std::vector<std::string>{"e1"});
  EXPECT_EQ(r.infos, std::vector<std::string>{"i1"});

  mgmt.setCallback(nullptr);
  mgmt.LogError("dropped");
  EXPECT_EQ(r.errors.size(), 1u);
}

TEST(ClientMgmtTest, AesMembersUseTheirOwnCallbackAndReportTheQueueOnFailure) {
  cTambClientMgmt mgmt;
  Recorder r;
  mgmt.setCallback(&r);
  std::string plain = "hello", key = cTambClientMgmt::aesMasterKey, iv = cTambClientMgmt::aesInitVector, cipher;
  EXPECT_EQ(cTambClientMgmt::aesMasterKey, Settings::LOCK_AES_KEY);
  EXPECT_EQ(cTambClientMgmt::aesInitVector, Settings::LOCK_AES_IV);
  ASSERT_EQ(mgmt.aesEncryptString(plain, key, iv, cipher), 0);
  EXPECT_FALSE(r.infos.empty());

  std::string back;
  ASSERT_EQ(mgmt.aesDecryptString(cipher, key, iv, back), 0);
  EXPECT_EQ(back, "hello");

  std::string damaged = cipher.substr(0, 22) + "AA";
  testing::internal::CaptureStderr();
  EXPECT_EQ(mgmt.aesDecryptString(damaged, key, iv, back), 5);
  // The crypto library's error queue is read into the program's own report.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_GE(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[r.errors.size() - 2].rfind("Failed DecryptFinal_ex : ", 0), 0u) << r.errors[r.errors.size() - 2];
  EXPECT_EQ(r.errors.back().rfind("Crypto library errors: error:", 0), 0u) << r.errors.back();
  EXPECT_EQ(back, "hello");
}

}  // namespace
