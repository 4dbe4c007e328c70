// The catalog store as the program runs it: the installer tool's record
// folder below the data home and a file system that runs out of space, in
// the sandbox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/sandbox.h"

namespace {

using Testing::Sandbox;
using ::testing::HasSubstr;

const std::string ID = "0a1b2c3d-0000-4000-8000-00000000abcd";
const std::string RECORDS = "/var/lib/tarv/data/zel/components";

class CatalogE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!Sandbox::available(&why)) GTEST_SKIP() << why;
  }
  Sandbox::Result probe(std::vector<std::string> args) {
    args.insert(args.begin(), CATALOG_PROBE);
    return box.run(args);
  }
  Sandbox box;
};

// The installer tool writes its records below /var/lib/tarv/data/zel
// whatever the data home is: they are read there, never below the data home
// named.
TEST_F(CatalogE2eTest, RecordsStayWhereTheInstallerToolWritesThem) {
  box.setEnv("TARV_DATA_HOME", "/var/tmp/tarv/elsewhere");
  const std::string elsewhere = "/var/tmp/tarv/elsewhere/zel/components";
  box.writeFile(RECORDS + "/zelcomponent_" + ID + ".dat", "{ \"ComponentName\" : \"Tool.Core\", \"Version\" : \"1.0\" }\n");
  box.writeFile(RECORDS + "/readme.txt", "{\"skipped\":true}");
  box.writeFile(elsewhere + "/zelcomponent_" + ID + ".dat", "{\"wrong\":1}");
  const Sandbox::Result r = probe({"records", "record", ID});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "records 0 [{\"ComponentName\":\"Tool.Core\",\"Version\":\"1.0\"}]\n"
            "record 0 { \"ComponentName\" : \"Tool.Core\", \"Version\" : \"1.0\" }\n");
}

TEST_F(CatalogE2eTest, EmptyOrMissingRecordFolder) {
  Sandbox::Result r = probe({"records"});
  EXPECT_EQ(r.out, "records 1 \n");
  EXPECT_THAT(r.err, HasSubstr("Could not open zel component directory "));
  box.writeFile(RECORDS + "/zelcomponent_" + ID + ".dat", "");  // being rewritten by the installer tool
  r = probe({"records", "record", ID});
  EXPECT_EQ(r.out, "records 1 []\nrecord 1 \n");
  EXPECT_TRUE(box.exists(RECORDS + "/zelcomponent_" + ID + ".dat"));
}

TEST_F(CatalogE2eTest, TooLittleFreeSpaceKeepsThePreviousCatalog) {
  box.setSetup("mkdir -p /var/lib/tarv/small && mount -t tmpfs -o size=64k,mode=0755 tmpfs /var/lib/tarv/small\n");
  box.setEnv("TARV_DATA_HOME", "/var/lib/tarv/small");
  const std::string temp = "/var/lib/tarv/small/catalog/catalogV3.json.temp";
  const Sandbox::Result r =
      probe({"init", "write-v3", "100", "write-v3", "40000", "read-v3", "exists", temp, "write-v3", "200000", "read-v3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "init 0\n"
            "write 0 \n"
            "write 15 {\"errorId\":\"15\",\"errorCode\":\"500\",\"errorMessage\":\"Insufficient Disk Space\","
            "\"errorDetails\":\"Insufficient Disk Space at /var/lib/tarv/small/catalog/\"}\n"
            "read 0 100\n"
            "exists 1\n"
            "write 15 \n"  // the write itself runs out of space
            "read 0 100\n");
  EXPECT_THAT(r.err, HasSubstr("Failed to write to temp file at- " + temp));
}

}  // namespace
