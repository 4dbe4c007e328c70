/*
 * Checks the architecture and family filters of cTambWebClient on one small list of releases,
 * first alone and then chained by refreshComponentV2. The direct tests compare output text, count
 * and status; the last test sends the list through the gateway and compares the component file
 * that is stored. The filters add to the output and count they are given, so both are started
 * afresh before a call.
 */
#include <gtest/gtest.h>

#include <string>

#include "web/download_test_fixture.h"

namespace {

using namespace WebClientTesting;
using Testing::Gateway;

// Elements of one package list; each filter keeps some of them.
const char* const ANY_DEBIAN = R"({"targetArch":"ANY","osDistType":"Debian","version":"1.0"})";
const char* const ANY_FEDORA = R"({"targetArch":"any","osDistType":"fedora","version":"1.1"})";
const char* const ARM_FEDORA = R"({"targetArch":"arm64","osDistType":"Fedora","version":"1.2"})";
// "Arm64" passes the arm64 filter, which lower-cases the value; "debian" fails the exact
// comparison of FilterComponentV2DebianPackages and passes the host filter for type 1.
const char* const ARM_DEBIAN = R"({"targetArch":"Arm64","osDistType":"debian"})";  // no version: offered
// Passes both the "any" and the "Debian" comparison, so its version alone keeps it out.
const char* const NEVER = R"({"targetArch":"any","osDistType":"Debian","version":"0.0.0.0"})";
const char* const BARE = R"({"version":"2.0"})";  // neither member: dropped by every filter

std::string all() { return list({ANY_DEBIAN, ANY_FEDORA, ARM_FEDORA, ARM_DEBIAN, NEVER, BARE}); }

class PackageFiltersTest : public DownloadTest {
 protected:
  enum Which { Arm64, Any, Fedora, Debian, ByHostRedHat, ByHostDebian, ByHostOther };

  // Runs one filter; the output of FilterPackagesByOSDistType is its text.
  int run(Which which, const std::string& input, std::string& output, int& count) {
    Tamb::cTambWebClient* web = client();
    switch (which) {
      case Arm64: return web->FilterComponentV2Arm64Packages(input, output, count);
      // Takes no count, like Debian below: count stays as the caller set it, which is why such
      // cases expect 0 with elements kept.
      case Any: return web->FilterComponentV2AnyPackages(input, output);
      case Fedora: return web->FilterComponentV2FedoraPackages(input, output, count);
      case Debian: return web->FilterComponentV2DebianPackages(input, output);
      default:
        // Type 1 keeps "debian" and type 2 "fedora", both compared in lower case; 3 is a family
        // the filter does not know, and nothing is kept.
        Tamb::WebClientPrivate::setOSDistTypeForTesting(which == ByHostRedHat ? 2 : which == ByHostDebian ? 1 : 3);
        output = input;
        web->FilterPackagesByOSDistType(output);
        return 0;
    }
  }
};

TEST_F(PackageFiltersTest, EachFilterKeepsItsElementsWholeAndInOrder) {
  struct Case {
    Which which;
    std::string kept;  // the whole output
    int count;
  } cases[] = {
      {Arm64, list({ARM_FEDORA, ARM_DEBIAN}), 2},
      {Any, list({ANY_DEBIAN, ANY_FEDORA}), 0},
      {Fedora, list({ARM_FEDORA}), 1},  // exact: "fedora" is not "Fedora"
      {Debian, list({ANY_DEBIAN}), 0},
      {ByHostRedHat, list({ANY_FEDORA, ARM_FEDORA}), 0},
      {ByHostDebian, list({ANY_DEBIAN, ARM_DEBIAN}), 0},
      {ByHostOther, "[]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    std::string output;
    int count = 0;
    EXPECT_EQ(run(c.which, all(), output, count), 0);
    EXPECT_EQ(output, c.kept);
    EXPECT_EQ(count, c.count);
  }
}

TEST_F(PackageFiltersTest, NothingKeptAndWhitespace) {
  // The gateway's whitespace is not kept.
  std::string output;
  int count = 0;
  EXPECT_EQ(client()->FilterComponentV2AnyPackages("[ {\"targetArch\" : \"any\"} ]", output), 0);
  EXPECT_EQ(output, R"([{"targetArch":"any"}])");
  for (Which which : {Any, Debian, ByHostDebian, Arm64, Fedora}) {
    SCOPED_TRACE(which);
    for (const std::string& input : {std::string("[]"), list({NEVER, BARE})}) {
      // Needed because runFilter appends: a second pass over "[]" would give "[[]]".
      output.clear();
      count = 0;
      EXPECT_EQ(run(which, input, output, count), 0);
      // With nothing kept, the two counting filters return before the brackets are added, so their
      // caller has to look at the count, as narrowToArchitecture does.
      const bool counting = which == Arm64 || which == Fedora;
      EXPECT_EQ(output, counting ? "" : "[]");
      EXPECT_EQ(count, 0);
    }
  }
}

TEST_F(PackageFiltersTest, InputsThatAreNoArrayOfObjects) {
  for (const std::string& input : {std::string("{}"), std::string("not json"), std::string(""),
                                   list({ANY_DEBIAN, "[1]", ANY_FEDORA})}) {
    SCOPED_TRACE(input);
    std::string output = "before";
    EXPECT_EQ(client()->FilterComponentV2AnyPackages(input, output), 8);
    // True for the list with "[1]" in it: ANY_DEBIAN and its comma are already appended when the
    // array ends the run, and ANY_FEDORA is not reached.
    const bool partly = input.rfind("[{", 0) == 0;
    // Kept elements before the failure stay, unwrapped.
    EXPECT_EQ(output, partly ? std::string("before") + ANY_DEBIAN + "," : "before");
    // The host filter collects in a local string and assigns it on status 0, so a failure leaves
    // the text whole.
    std::string text = input;
    client()->FilterPackagesByOSDistType(text);
    EXPECT_EQ(text, input);
  }
  EXPECT_TRUE(m_log.reported("Failed parsing JSON: not json"));
  EXPECT_TRUE(m_log.reported("Failed parsing : [1]"));
}

TEST_F(PackageFiltersTest, RefreshStoresTheFilteredList) {
  const fs::path stored = m_dataHome / "catalog" / "component" / (std::string(COMPONENT_ID) + ".json");
  // The expected files hold for a host that is not ARM64 and has family type 1: "any" leaves
  // ANY_DEBIAN and ANY_FEDORA, then "debian" leaves ANY_DEBIAN.
  struct Case {
    const char* name;
    int httpStatus;
    std::string body;
    int status;
    std::string file;  // "-": unchanged from before
  } cases[] = {
      {"filtered", 200, all(), 0, list({ANY_DEBIAN})},
      {"nothing kept", 200, list({ARM_FEDORA}), 0, "[]"},
      {"answer that is no package list refused", 200, "{\"x\":1}", 8, "-"},
      {"wrong-typed member refused", 200, R"([{"version":"1.0","targetArch":"any","osDistType":"Debian","isAutoUpdateEnabled":"no"}])", 8, "-"},
      {"unavailable", 503, R"({"errorDescription":"maintenance"})", 12, "-"},
      {"refusal that is no JSON", 500, "<html>", 8, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerPackageList(c.httpStatus, c.body);
    // Written again before every call, so that a refused answer can be told from a stored one.
    writeFile(stored, "before");
    std::string error = "untouched";
    EXPECT_EQ(client()->refreshComponentV2(COMPONENT_ID, error), c.status);
    EXPECT_EQ(readFile(stored), c.file == "-" ? "before" : c.file);
    if (c.status == 12) {
      EXPECT_EQ(error, R"({"errorId":"0","errorCode":"503","errorMessage":"maintenance : 503",)"
                       R"("errorDetails":"Error response from License Server : 503 {\"errorDescription\":\"maintenance\"}"})");
    } else if (c.httpStatus == 500) {
      EXPECT_EQ(error, "untouched");
    } else if (c.status == 8) {
      EXPECT_NE(error.find("Unable to parse response from server"), std::string::npos) << error;
    }
  }
  EXPECT_EQ(m_gateway.requests().back().target, packageListPath() + "?OS=Linux");
  std::string error;
  // isIdentifier turns the id down before it becomes part of a request path.
  EXPECT_EQ(client()->refreshComponentV2("../x", error), 8);
}

}  // namespace
