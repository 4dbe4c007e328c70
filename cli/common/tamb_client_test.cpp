#include "common/tamb_client.h"

#include <gtest/gtest.h>

namespace {

TEST(TambClientTest, OneFacadeOneManagementObject) {
  Tamb::cTambClient* first = Tamb::cTambClient::getInstance();
  ASSERT_NE(first, nullptr);
  Tamb::cTambClientMgmt* mgmt = Tamb::gpClientMgmt;
  ASSERT_NE(mgmt, nullptr);
  EXPECT_EQ(Tamb::cTambClient::getInstance(), first);
  EXPECT_EQ(Tamb::gpClientMgmt, mgmt);
  EXPECT_FALSE(Tamb::cTambClient::IsProcessorARM64());
  EXPECT_EQ(Tamb::cTambClient::GetOSDistType(), Tamb::cTambClientMgmt::GetOSDistType());
}

TEST(TambClientTest, CallbackIsForwardedToTheManagementObject) {
  struct Recorder : Tamb::cTambCallback {
    std::vector<std::string> errors;
    void error(std::string t) override { errors.push_back(t); }
  } r;
  Tamb::cTambClient* client = Tamb::cTambClient::getInstance();
  ASSERT_NE(client, nullptr);
  client->setCallback(&r);
  Tamb::gpClientMgmt->LogError("forwarded");
  client->setCallback(nullptr);
  EXPECT_EQ(r.errors, std::vector<std::string>{"forwarded"});
}

}  // namespace
