#include "common/tamb_log_callback.h"

#include <gtest/gtest.h>

#include <boost/log/core.hpp>

#include "common/utils.h"

namespace {

TEST(TambLogCallbackTest, ShowsOnlyTheMessageOfAnErrorJson) {
  boost::log::core::get()->set_logging_enabled(false);  // no default console sink in the captured text
  TambCallback callback;
  Tamb::cTambCallback& asInterface = callback;
  std::string json;
  Utils::ErrorMessage::generateErrorJson("id", "7", "Server said no", "details", json);

  testing::internal::CaptureStdout();
  asInterface.error(json);
  asInterface.error("plain text stays in the log file");
  asInterface.warning("dropped");
  asInterface.info("dropped");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Error] : Server said no\n");
  boost::log::core::get()->set_logging_enabled(true);
}

}  // namespace
