// The product commands from the command line over a planted local catalog
// and planted installer records: product-list, info, install-info,
// log-product-info, cleanup, cleanup-packages and proxy-settings.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/cli_e2e_fixture.h"
#include "common/json.h"
#include "testing/gateway_standin.h"
#include "testing/open_counter.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The paths below are built from this one. Namespace-scope objects of one file are initialised in
// the order they are defined, so it has to stay above them.
const std::string DATA = "/var/lib/tarv/data";
const std::string CATALOG = DATA + "/catalog";
const std::string RECORDS = DATA + "/zel/components";
const std::string PACKAGES = DATA + "/zel/packages";

// Product identifiers name the files under productV3 and are what an installed record refers to.
// They start with "a" and component identifiers with "c", so a mix-up of the two shows at once in
// a failure message.
const char* const ZETA = "a0000001-0000-4000-8000-000000000001";
const char* const ALPHA = "a0000002-0000-4000-8000-000000000002";
const char* const TENX = "a0000003-0000-4000-8000-000000000003";
const char* const NO_RELEASE = "a0000004-0000-4000-8000-000000000004";
const char* const EMPTY = "a0000005-0000-4000-8000-000000000005";
const char* const ALPHA_AGAIN = "a0000006-0000-4000-8000-000000000006";
// Component identifiers name both the package list under catalog/component and the installed
// record zelcomponent_<id>.dat.
const char* const ZETA_CORE = "c0000000-0000-4000-8000-000000000001";
const char* const ALPHA_CORE = "c0000000-0000-4000-8000-000000000002";
const char* const TENX_CORE = "c0000000-0000-4000-8000-000000000003";

// Texts a consumer must read back unchanged from the JSON document.
const std::string NOTE = "He said \"hi\"\nit's in C:\\tools\\zeta";
// Planted through the JSON writer and read back through the JSON reader. The backslashes would be
// lost or misread if either side skipped the escaping.
const std::string LOCATION = "C:\\Tools\\zeta";

// Joins the text without any escaping, so a quote or backslash in an argument would break the
// document. Raw bytes pass through unchanged, which the test with "Labs\xFF\xC3" needs.
std::string product(const char* name, const char* id, const char* classification, int vorpakdId, bool internal) {
  return std::string(R"({"productName":")") + name + R"(","productUUID":")" + id + R"(","displayName":")" + name +
         R"( Display","isInternal":)" + (internal ? "true" : "false") + R"(,"productClassification":")" +
         classification + R"(","vorpakdId":)" + std::to_string(vorpakdId) + "}";
}

std::string releases(const char* id, const char* component, const std::vector<std::string>& versions) {
  std::string text = std::string(R"({"productUUID":")") + id + R"(","componentID":")" + component + R"(","releases":[)";
  for (std::size_t i = 0; i < versions.size(); ++i)
    text += (i ? "," : "") + (R"({"version":")" + versions[i] + R"(","releaseID":"r)" + std::to_string(i) + "\"}");
  return text + "]}";
}

// One command line, its exit status and its standard output.
struct CliCase {
  std::vector<std::string> args;
  int status;
  std::string out;
};

// Plants six catalog products, their release and package files, and two installed records before
// each test. Tests then overwrite or remove single files, and most outcomes below depend on
// details of this set, so a change here reaches many expectations.
class ProductsCliTest : public Testing::CliSandboxTest {
 protected:
  void SetUp() override {
    CliSandboxTest::SetUp();
    // A skip in the base SetUp merely returns from that function. Without this check the planting
    // would go on although the test is to be skipped.
    if (IsSkipped()) return;
    // The products out of name order; "alpha" twice (the first one stays),
    // and two products without a real release.
    write(CATALOG + "/catalogV3.json",
          R"({"products":[)" + product("Zeta Tool", ZETA, "Public", 42, true) + "," +
              product("alpha", ALPHA, "Beta", 7, false) + "," + product("10x", TENX, "Labs", 3, false) + "," +
              product("Nothing", NO_RELEASE, "Public", 1, false) + "," + product("Empty", EMPTY, "Public", 1, false) +
              "," + product("ALPHA", ALPHA_AGAIN, "Other", 9, false) + "]}");
    write(CATALOG + "/productV3/" + ZETA + ".json", releases(ZETA, ZETA_CORE, {"1.9.0.0", "1.10.0.0"}));
    write(CATALOG + "/productV3/" + ALPHA + ".json", releases(ALPHA, ALPHA_CORE, {"2.0.0.0"}));
    write(CATALOG + "/productV3/" + TENX + ".json", releases(TENX, TENX_CORE, {"0.0.0.0", "3.1"}));
    write(CATALOG + "/productV3/" + NO_RELEASE + ".json", releases(NO_RELEASE, TENX_CORE, {"0.0.0.0"}));
    write(CATALOG + "/productV3/" + EMPTY + ".json", releases(EMPTY, TENX_CORE, {}));
    // Version 9.0 is a marker: if it turned up for alpha, the second catalog entry of that name
    // would have won over the first.
    write(CATALOG + "/productV3/" + ALPHA_AGAIN + ".json", releases(ALPHA_AGAIN, ALPHA_CORE, {"9.0"}));

    // NOTE holds quotes, a line break and backslashes, so it goes through the JSON writer rather
    // than being pasted into the raw text.
    Json::Value note(NOTE);
    // Three packages for two versions. p1 carries each member that the JSON output shows; p2 and
    // p3 lack nearly all of them and so test the defaults. p3 repeats the version of p1 on another
    // branch. The file size 5000000000 does not fit in 32 bits.
    write(CATALOG + "/component/" + ZETA_CORE + ".json",
          R"([{"id":"p1","version":"1.9.0.0","releaseBranch":"Production","releaseNote":)" + Json::write(note) +
              R"(,"isAutoUpdateEnabled":true,"isAutoUpdateOptional":false,"updateLevel":"minor",)"
              R"("updateSchedule":"weekly","updateDeadlineUTC":"2025-01-01","notificationDuration":3,)"
              R"("updateOfflineOnly":false,"releaseDateUTC":"2024-04-01","installType":"zel",)"
              R"("files":[{"filename":"zeta.zel","filesize":5000000000}]},)"
              R"({"id":"p2","version":"1.10.0.0","releaseBranch":"Staging"},)"
              R"({"id":"p3","version":"1.9.0.0","releaseBranch":"Staging"}])");
    write(CATALOG + "/component/" + ALPHA_CORE + ".json", R"([{"id":"a1","version":"2.0.0.0"}])");
    write(CATALOG + "/component/" + TENX_CORE + ".json", R"([{"id":"t1","version":"3.1"}])");

    // Zeta is installed once, 10x twice.
    write(RECORDS + "/zelcomponent_" + ZETA_CORE + ".dat",
          R"({"ComponentName":"Zeta Tool.CORE","ProductName":"Zeta Tool","ProductID":")" + std::string(ZETA) +
              R"(","Version":"1.9.0.0","InstallLocation":)" + Json::write(Json::Value(LOCATION)) +
              R"(,"InstallationDate":"2024-05-06 10:11:12","packageFile":"/var/lib/tarv/data//zel/packages/zeta.zel"})");
    // The Installations list holds the two places where 10x is installed. The member Version
    // outside it repeats the first entry, 3.1, which is also the one that single-version outputs
    // show.
    write(RECORDS + "/zelcomponent_" + TENX_CORE + ".dat",
          R"({"ComponentName":"10x.Core","ProductName":"10x","ProductID":")" + std::string(TENX) +
              R"(","InstallationDate":"2023-01-02","Version":"3.1","Installations":[)"
              R"({"Version":"3.1","InstallLocation":"/opt/10x-new"},{"Version":"2.5","InstallLocation":"/opt/10x-old"}]})");
  }

  // Runs each command line and checks its status and output.
  void expectOutcomes(const std::vector<CliCase>& cases) {
    for (const CliCase& c : cases) {
      std::string line;
      for (const std::string& a : c.args) line += a + " ";
      // Puts the whole command line into a failure report, since all cases share the two checks
      // below.
      SCOPED_TRACE(line);
      const auto r = run(c.args);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(r.out, c.out);
    }
  }

  // Takes the path as the program sees it and makes the parent folders on the host first, so tests
  // can plant files in folders that do not exist yet.
  void write(const std::string& sandboxPath, const std::string& text) const {
    fs::create_directories(box.hostPath(sandboxPath).parent_path());
    box.writeFile(sandboxPath, text);
  }
};

// Six entries give three lines: "Nothing" and "Empty" have no real release, and "ALPHA" is the
// same name as "alpha" once case is ignored. The digit of 10x sorts before the letters.
TEST_F(ProductsCliTest, ProductListSortsLowerCaseNamesAndDropsProductsWithoutARelease) {
  const auto r = run({"--product-list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "---- List of products ----\n10x\nalpha\nzeta tool\n");

  // No product at all: nothing printed, not even the heading.
  write(CATALOG + "/catalogV3.json", R"({"products":[]})");
  const auto none = run({"--product-list"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(logText(), HasSubstr("Failed to get products"));
}

// The terminal's two guards at once: a held secret (here the lock key of the
// command line) that a catalog name repeats is masked on standard output,
// and that output sent to a full disk still fails the run, said on
// standard error, through the mask.
TEST_F(ProductsCliTest, AMaskedLineIsStillAWatchedLine) {
  // The entry keeps ALPHA's identifier, so its release file is found and the product is listed;
  // only the name repeats the key.
  write(CATALOG + "/catalogV3.json",
        R"({"products":[)" + product("alpha-keyof7f3a9", ALPHA, "Beta", 7, false) + "]}");
  // The mask replaces just the key inside the name, which is why "alpha-" is still readable in the
  // expected line.
  const auto shown = run({"--product-list", "--lock", "keyof7f3a9"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "---- List of products ----\nalpha-*****\n");
  // The word "sh" after the script becomes $0 and the rest becomes "$@". exec replaces the shell,
  // so the status is that of the command line itself. Each write to /dev/full fails with "No space
  // left on device".
  const auto full = box.run(
      {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh", VORPAK_CLI, "--product-list", "--lock", "keyof7f3a9"});
  EXPECT_NE(full.status, 0);
  EXPECT_EQ(full.err, "vorpak-cli: write error: No space left on device\n");
  EXPECT_THAT(logText(), Not(HasSubstr("keyof7f3a9")));
}

// The name is printed as typed, here "ZETA Tool", while the classification comes from the catalog.
// With several installations the label changes to "Installed versions" and each line names a
// place. A product without a release is answered like an unknown name, with status 1.
TEST_F(ProductsCliTest, InfoPrintsTheTextBlock) {
  expectOutcomes({
      {{"--info", "ZETA Tool"},
       0,
       "\n"
       "Product Name           : ZETA Tool\n"
       "Product Classification : Public\n"
       "Installed version      : 1.9.0.0\n"
       "Available version(s)   : 1.10.0.0\n"
       "                         1.9.0.0\n"},
      {{"--info", "alpha"},
       0,
       "\n"
       "Product Name           : alpha\n"
       "Product Classification : Beta\n"
       "Installed version      : None\n"
       "Available version(s)   : 2.0.0.0\n"},
      {{"--info", "10x"},
       0,
       "\n"
       "Product Name           : 10x\n"
       "Product Classification : Labs\n"
       "Installed versions      : \n"
       "    3.1 : /opt/10x-new\n"
       "    2.5 : /opt/10x-old\n"
       "Available version(s)   : 3.1\n"},
      {{"--info", "nothing"}, 1, "[Error] : Please enter a valid product name\n"},
      {{"--info", "--components"}, 1, "[Error] : Please enter a valid product name\n"},
  });
}

// Nothing was typed to echo here, so the names appear in lower case: "zeta tool", where the
// previous test got "ZETA Tool" back.
TEST_F(ProductsCliTest, InfoWithoutANamePrintsEveryProductInNameOrder) {
  const auto r = run({"--info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nProduct Name           : 10x\nProduct Classification : Labs\nInstalled versions      : \n"
            "    3.1 : /opt/10x-new\n    2.5 : /opt/10x-old\nAvailable version(s)   : 3.1\n"
            "\nProduct Name           : alpha\nProduct Classification : Beta\nInstalled version      : None\n"
            "Available version(s)   : 2.0.0.0\n"
            "\nProduct Name           : zeta tool\nProduct Classification : Public\nInstalled version      : 1.9.0.0\n"
            "Available version(s)   : 1.10.0.0\n                         1.9.0.0\n");
}

// Each catalog and release file is opened once, however many products are
// shown.
TEST_F(ProductsCliTest, InfoOverAllProductsReadsEachCatalogFileOnce) {
  for (const auto& args : {std::vector<std::string>{"--info"}, {"--info", "--json"}}) {
    SCOPED_TRACE(args.size());
    // Created before the run so that it sees each open in the three folders, and anew for each
    // command line so that the counts start from zero.
    Testing::OpenCounter opens({box.hostPath(CATALOG).string(), box.hostPath(CATALOG + "/productV3").string(),
                                box.hostPath(CATALOG + "/component").string()});
    ASSERT_EQ(run(args).status, 0);
    const auto counts = opens.counts();
    // All six release files are read, those of the dropped products too, because only their
    // content tells that there is no real release.
    EXPECT_EQ(counts.size(), 10u);  // the catalog, six release files, three package lists
    for (const auto& [path, count] : counts) EXPECT_EQ(count, 1) << path;
  }
}

TEST_F(ProductsCliTest, InfoAsJsonPrintsTheLayoutAndParsesToTheOriginalTexts) {
  const auto r = run({"--info", "Zeta Tool", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The expected entry for package p1. Booleans come out as 1 and 0, releaseDateUTC is renamed to
  // publishDateUTC, and the size is taken from the file entry and printed without loss.
  const std::string release1 =
      "            {\n"
      "              \"version\" : \"1.9.0.0\",\n"
      "              \"branch\" : \"Production\",\n"
      "              \"ReleaseNotes\" : \"He said \\\"hi\\\"\\nit's in C:\\\\tools\\\\zeta\",\n"
      "              \"Size\" : 5000000000,\n"
      "              \"isAutoUpdateEnabled\" : 1,\n"
      "              \"isAutoUpdateOptional\" : 0,\n"
      "              \"updateLevel\" : \"minor\",\n"
      "              \"updateSchedule\" : \"weekly\",\n"
      "              \"updateDeadlineUTC\" : \"2025-01-01\",\n"
      "              \"notificationDuration\" : 3,\n"
      "              \"updateOfflineOnly\" : 0,\n"
      "              \"publishDateUTC\" : \"2024-04-01\",\n"
      "              \"installType\" : \"zel\"\n"
      "            },\n";
  // The expected entry for a package that names just version and branch: absent texts become ""
  // and absent numbers and flags become 0. The argument last drops the comma that would make the
  // array invalid.
  auto plain = [](const char* version, const char* branch, bool last) {
    return std::string("            {\n              \"version\" : \"") + version +
           "\",\n              \"branch\" : \"" + branch +
           "\",\n              \"ReleaseNotes\" : \"\",\n              \"Size\" : 0,\n"
           "              \"isAutoUpdateEnabled\" : 0,\n              \"isAutoUpdateOptional\" : 0,\n"
           "              \"updateLevel\" : \"\",\n              \"updateSchedule\" : \"\",\n"
           "              \"updateDeadlineUTC\" : \"\",\n              \"notificationDuration\" : 0,\n"
           "              \"updateOfflineOnly\" : 0,\n              \"publishDateUTC\" : \"\",\n"
           "              \"installType\" : \"\"\n            }" +
           (last ? "\n" : ",\n");
  };
  EXPECT_EQ(r.out, std::string("{\n"
                               "  \"products\" : [\n"
                               "      {\n"
                               "        \"name\" : \"Zeta Tool\",\n"
                               "        \"displayname\" : \"Zeta Tool Display\",\n"
                               "        \"productId\" : \"a0000001-0000-4000-8000-000000000001\",\n"
                               "        \"vorpakdId\" : \"42\",\n"
                               "        \"isInternal\" : \"true\",\n"
                               "        \"productClassification\" : \"Public\",\n"
                               "        \"installedVersion\" :           {\n"
                               "            \"version\" : \"1.9.0.0\",\n"
                               "            \"installLocation\" : \"C:\\\\Tools\\\\zeta\",\n"
                               "            \"installDate\" : \"2024-05-06\"\n"
                               "          },\n"
                               "        \"availableVersions\" : [\n") +
                       release1 + plain("1.10.0.0", "Staging", false) + plain("1.9.0.0", "Staging", true) +
                       "          ]\n"
                       "      }\n"
                       "    ]\n"
                       "}\n");

  // The comparison above fixes the layout; parsing the same text shows that a reader gets the
  // original strings back, escapes undone.
  Json::Value document;
  ASSERT_TRUE(Json::read(r.out, document));
  // Works by position: products is the first member of the document, and on the next line
  // installLocation is the second member of installedVersion. Reordering the output breaks these
  // lines.
  const Json::Object& zeta = document.getObject()[0].value.getArray()[0].getObject();
  EXPECT_EQ(Json::findFirst(zeta, "installedVersion")->getObject()[1].value.getString(), LOCATION);
  const Json::Value& first = Json::findFirst(zeta, "availableVersions")->getArray()[0];
  EXPECT_EQ(Json::findFirst(first.getObject(), "ReleaseNotes")->getString(), NOTE);
  // A size kept in 32 bits would come back as a different number, as 5000000000 is above
  // 4294967295.
  EXPECT_EQ(Json::findFirst(first.getObject(), "Size")->getInt64(), 5000000000);
}

TEST_F(ProductsCliTest, InfoAsJsonForAllOrInstalledProducts) {
  // With --installed, alpha is left out and so are the available versions and isInternal. The
  // classification has another key here, "Product Classification" instead of
  // "productClassification". For 10x only the first of its two installations is given.
  auto r = run({"--info", "--json", "--installed"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"products\" : [\n"
            "      {\n"
            "        \"name\" : \"10x\",\n"
            "        \"displayname\" : \"10x Display\",\n"
            "        \"productId\" : \"a0000003-0000-4000-8000-000000000003\",\n"
            "        \"vorpakdId\" : \"3\",\n"
            "        \"Product Classification\" : \"Labs\",\n"
            "        \"installedVersion\" :           {\n"
            "            \"version\" : \"3.1\",\n"
            "            \"installLocation\" : \"/opt/10x-new\",\n"
            "            \"installDate\" : \"2023-01-02\"\n"
            "          }\n"
            "      },\n"
            "      {\n"
            "        \"name\" : \"zeta tool\",\n"
            "        \"displayname\" : \"Zeta Tool Display\",\n"
            "        \"productId\" : \"a0000001-0000-4000-8000-000000000001\",\n"
            "        \"vorpakdId\" : \"42\",\n"
            "        \"Product Classification\" : \"Public\",\n"
            "        \"installedVersion\" :           {\n"
            "            \"version\" : \"1.9.0.0\",\n"
            "            \"installLocation\" : \"C:\\\\Tools\\\\zeta\",\n"
            "            \"installDate\" : \"2024-05-06\"\n"
            "          }\n"
            "      }\n"
            "    ]\n}\n");

  r = run({"--info", "--json"});
  EXPECT_EQ(r.status, 0);
  Json::Value document;
  ASSERT_TRUE(Json::read(r.out, document)) << r.out;
  const Json::Array& products = document.getObject()[0].value.getArray();
  // The same three products as in the listing; the assertion guards the accesses by index that
  // follow.
  ASSERT_EQ(products.size(), 3u);
  EXPECT_EQ(products[1].getObject()[0].value.getString(), "alpha");
  // alpha is not internal, and for such a product the member is absent rather than "false".
  EXPECT_EQ(Json::findFirst(products[1].getObject(), "isInternal"), nullptr);
  EXPECT_NE(Json::findFirst(products[1].getObject(), "availableVersions"), nullptr);

  // Nothing installed: an empty products array.
  std::filesystem::remove_all(box.hostPath(RECORDS));
  // The folder is made again, empty, so the run meets a folder without records and not a missing
  // one.
  fs::create_directories(box.hostPath(RECORDS));
  r = run({"--info", "--json", "--installed"});
  // The brackets of an empty array stay on two lines, so a change in the layout code for the first
  // or last entry shows here.
  EXPECT_EQ(r.out, "{\n  \"products\" : [\n    ]\n}\n");
}

// True when text is well-formed UTF-8 (no stray, overlong or surrogate
// sequences).
bool isUtf8(const std::string& text) {
  // The loop has no step of its own: i moves on by the length of each sequence at the end of the
  // body.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The leading bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
    // is 4. Anything else, such as a continuation byte in first place, gives 0 and is refused.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Must come before the inner loop, which reads up to text[i + length - 1]; a sequence cut off
    // by the end of the text is refused here.
    if (length == 0 || i + length > text.size()) return false;
    // The shift leaves the payload bits of the first byte: 0x7F >> 2 is 0x1F for two bytes, 0x0F
    // for three and 0x07 for four.
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each further byte adds six bits. For C3 A9 the first byte gives 3, and (3 << 6) | 0x29 is
      // 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest code that needs each length, indexed by length. C0 80 decodes to 0, which is
    // below 0x80, so it is refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Codes above 0x10FFFF and the range D800 to DFFF, reserved for UTF-16 surrogates, are no
    // characters even when the bytes are formed correctly.
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Stored files with members of another kind than the readers take (from an
// older program, or put there by hand) and names that are no UTF-8: each is
// that product's read error, the others are listed and shown, and the JSON
// output stays JSON.
TEST_F(ProductsCliTest, ABrokenEntryOfOneProductNeverEndsListOrInfoForTheOthers) {
  // Three kinds of damage in one catalog: stray bytes in the classification of 10x, a package
  // member of the wrong kind for alpha, and a bare entry "Odd" whose release file is damaged in
  // turn. Zeta Tool stays whole as the control.
  write(CATALOG + "/catalogV3.json",
        R"({"products":[)" + product("Zeta Tool", ZETA, "Public", 42, true) + "," +
            product("alpha", ALPHA, "Beta", 7, false) + "," + product("10x", TENX, "Labs\xFF\xC3", 3, false) +
            R"(,{"productName":"Odd","productUUID":")" + NO_RELEASE + R"(","etag":"7"}]})");
  // The version is the number 2.1 instead of a string. The file is still valid JSON, so the
  // failure can show only when the member is read.
  write(CATALOG + "/productV3/" + NO_RELEASE + ".json", R"({"componentID":")" + std::string(TENX_CORE) +
                                                             R"(","releases":[{"version":2.1,"releaseID":"r"}]})");
  // A string stands where a boolean is expected, in the one package alpha has.
  write(CATALOG + "/component/" + ALPHA_CORE + ".json", R"([{"id":"a1","version":"2.0.0.0","isAutoUpdateEnabled":"no"}])");

  auto r = run({"--product-list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // "odd" is listed even though its version cannot be read as a string, so the damage does not
  // make it count as a product without a release.
  EXPECT_EQ(r.out, "---- List of products ----\n10x\nalpha\nodd\nzeta tool\n");

  // One run over all products and one for each of the three named ones. The answer must be a
  // document with at least one product each time, for the damaged products as well.
  for (const auto& args : {std::vector<std::string>{"--info", "--json"}, {"--info", "alpha", "--json"},
                           {"--info", "10x", "--json"}, {"--info", "zeta tool", "--json", "--components"}}) {
    SCOPED_TRACE(args.size() == 2 ? "all" : args[1]);
    r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Checked before the parse and apart from it, so that a raw byte in the output is reported as
    // such.
    EXPECT_TRUE(isUtf8(r.out)) << r.out;
    Json::Value document;
    ASSERT_TRUE(Json::read(r.out, document)) << r.out;
    EXPECT_FALSE(document.getObject()[0].value.getArray().empty());
  }
  r = run({"--info", "10x", "--json"});
  EXPECT_THAT(r.out, HasSubstr("Labs\xEF\xBF\xBD\xEF\xBF\xBD"));  // each stray byte one U+FFFD

  r = run({"--info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Product Name           : zeta tool\n"));
  EXPECT_THAT(r.out, HasSubstr("Product Name           : 10x\n"));
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("value type is 5 not 2"));
}

TEST_F(ProductsCliTest, InfoAsJsonForAnUnknownNamePrintsTheNotFoundObject) {
  // With --json an unknown name is an answer, not a failure: status 0 and an object with a code.
  // The text form of --info ends with 1 for a name it does not find.
  const auto r = run({"--info", "no such tool", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"errorCode\":203,\"errorMessage\":\"Product not found in catalog.\"}\n");
}

TEST_F(ProductsCliTest, InfoTables) {
  // This form prints two headings, one for products and one for features, and puts the row below
  // the second. The single available version shown is the newest, 1.10.0.0.
  auto r = run({"--info", "zeta tool", "--installed"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string dashes4 =
      "--------------------------------  --------------------------------  --------------------------------  "
      "--------------------------------\n";
  // The cells of the row are padded to 35 characters: 9 + 26 for the name, 7 + 28 and 8 + 27 for
  // the versions. The last cell is as wide as its heading: 6 + 16 is 22.
  EXPECT_EQ(r.out, "\n\nProduct                           Installed                         Available                    "
                   "     Product Classification\n" +
                       dashes4 +
                       "\nFeature                           Installed                         Available                  "
                       "       Product Classification\n" +
                       dashes4 + "zeta tool" + std::string(26, ' ') + "1.9.0.0" + std::string(28, ' ') + "1.10.0.0" +
                       std::string(27, ' ') + "Public" + std::string(16, ' ') + "\n");

  // Not installed: the empty cell stands for "None".
  r = run({"--info", "alpha", "--installed"});
  // 30 spaces fill the cell of "alpha" up to 35, and the next 35 are the whole empty cell for the
  // installed version.
  EXPECT_THAT(r.out, HasSubstr("\nalpha" + std::string(30 + 35, ' ') + "2.0.0.0"));

  // Here the usual text block comes first and the tables follow it, with three columns and no
  // classification. The check starts at the last line of the block to fix how the two join.
  r = run({"--info", "zeta tool", "--components"});
  EXPECT_EQ(r.status, 0);
  const std::string dashes3 =
      "--------------------------------  --------------------------------  --------------------------------\n";
  EXPECT_THAT(r.out, HasSubstr("                         1.9.0.0\n"
                               "\nProduct                           Installed                         Available\n" +
                               dashes3 + "zeta tool" + std::string(26, ' ') + "1.9.0.0" + std::string(28, ' ') +
                               "1.10.0.0" + std::string(27, ' ') +
                               "\n\nFeature                           Installed                         Available\n" +
                               dashes3));
}

TEST_F(ProductsCliTest, WithoutACatalogInfoFallsBackToTheInstalledRecord) {
  // Only the catalog goes; release files, package lists and installed records stay, so the answers
  // below show what the command still does without it.
  fs::remove(box.hostPath(CATALOG + "/catalogV3.json"));
  // The installed record can answer for one named product in text form, so the first two lines end
  // with 0 or 1 depending on whether it is installed. The JSON form and the form without a name
  // cannot be answered that way and end with 4.
  expectOutcomes({
      {{"--info", "Zeta Tool"}, 0, "Installed version    : 1.9.0.0\n"},
      {{"--info", "alpha"}, 1, "[Error] : alpha is not installed.\n"},
      {{"--info", "Zeta Tool", "--json"}, 4, "[Info] : Could not get components info for the product:Zeta Tool\n"},
      {{"--info"}, 4, "[Info] : Please enter a product name\n"},
  });
}

// Without a catalog, an installed record that cannot be read still fails
// the command, with the record and the reason on standard error.
TEST_F(ProductsCliTest, WithoutACatalogAnUnreadableRecordFailsInfo) {
  fs::remove(box.hostPath(CATALOG + "/catalogV3.json"));
  // The text stops after "Version":, so it is not a JSON object. The file name still belongs to
  // Zeta's component.
  write(RECORDS + "/zelcomponent_" + ZETA_CORE + ".dat", R"({"ComponentName":"Zeta Tool.CORE","Version":)");
  const auto r = run({"--info", "Zeta Tool"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Standard output keeps the plain answer for a product that was not found; the reason, with the
  // full path of the record, goes to standard error. Both are compared whole.
  EXPECT_EQ(r.out, "[Error] : Zeta Tool is not installed.\n");
  EXPECT_EQ(r.err, "[Error] : Cannot read the installed record /var/lib/tarv/data/zel/components/zelcomponent_" +
                       std::string(ZETA_CORE) +
                       ".dat (it is not a JSON object): the installed version is not known\n");
}

TEST_F(ProductsCliTest, InstallInfoPrintsTheInstalledProductsTable) {
  // The empty line after the dashes belongs to the heading and is expected in front of the first
  // row, whichever product that is.
  const std::string header =
      "\nProduct                           Version                           Installed Date\n"
      "--------------------------------  --------------------------------  --------------------------------\n\n";
  // Each cell is padded to 35 characters, the date included: 3 + 32, 3 + 32 and 10 + 25. 10x has
  // two installations but gets one row, with 3.1.
  const std::string tenx = "10x" + std::string(32, ' ') + "3.1" + std::string(32, ' ') + "2023-01-02" +
                           std::string(25, ' ') + "\n";
  const std::string zeta = "zeta tool" + std::string(26, ' ') + "1.9.0.0" + std::string(28, ' ') + "2024-05-06" +
                           std::string(25, ' ') + "\n";
  // The three spellings of Zeta Tool give the same row, so the name is compared without regard to
  // case and printed in lower case, not as typed as --info does.
  expectOutcomes({
      {{"--install-info"}, 0, header + tenx + zeta},
      {{"--install-info", "zeta tool"}, 0, header + zeta},
      {{"--install-info", "Zeta Tool"}, 0, header + zeta},
      {{"--install-info", "ZETA TOOL"}, 0, header + zeta},
      {{"--install-info", "alpha"}, 1, "[Error] : Product is not available\n"},
  });
}

// The installer tool writes these members as strings; one of another type
// makes the records unreadable: said on standard error, with status 1, and
// nothing listed.
TEST_F(ProductsCliTest, InstallInfoFailsOnARecordMemberOfAnotherType) {
  // A valid JSON object whose Version is a number. The two sound records planted by SetUp are
  // still there, so the empty output shows that one bad record withholds the whole table.
  write(RECORDS + "/zelcomponent_odd.dat",
        R"({"ComponentName":"alpha.Core","ProductName":"alpha","ProductID":"x","Version":2})");
  const auto r = run({"--install-info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "[Error] : Cannot read the installed records of the installer tool: a member is of an unexpected kind\n");
}

TEST_F(ProductsCliTest, LogProductInfoRecordsEachInstalledProduct) {
  const auto r = run({"--log-product-info"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[Info] : Logged Available Product Info for Telematics\n");
  // The product details go to the log and not to the terminal, which gets one fixed line; so the
  // checks below read the log.
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr(std::string(R"(Telematics: {"productID":")") + ZETA +
                             R"(","productName":"zeta tool","productVer":"1.9.0.0","features":[]})"));
  EXPECT_THAT(log, HasSubstr(std::string(R"("productID":")") + TENX));
  // alpha is in the catalog but has no installed record, so it must not be logged.
  EXPECT_THAT(log, Not(HasSubstr(std::string(R"("productID":")") + ALPHA)));
}

TEST_F(ProductsCliTest, ProxySettingsAreStoredAndDeleted) {
  auto r = run({"--proxy-settings", "--set", "http://proxy.example:3128"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[Info] : Proxy Settings Updated.\n");
  r = run({"--proxy-settings", "--delete"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[Info] : Proxy Settings deleted.\n");
  // The second deletion finds nothing stored and fails with 1, without claiming success on
  // standard output. This depends on the deletion just before it.
  r = run({"--proxy-settings", "--delete"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Neither --set nor --delete is given, so there is nothing to do; this has a status of its own,
  // 3.
  r = run({"--proxy-settings"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
}

// State files that cannot be used, in every command that reads them: a
// release file that is empty, a folder or begins with a byte-order mark
// (the program writes it without one), a catalog entry whose name is of
// another kind, an installed record saved with a byte-order mark. A failure
// says its reason on standard error, naming the file; standard output never
// blames the user's typing, and a JSON output stays a whole document or
// nothing. A listing of every product keeps its status of success.
TEST_F(ProductsCliTest, StateFilesThatCannotBeUsedAreNamedByEveryReader) {
  const std::string release = CATALOG + "/productV3/" + ZETA + ".json";
  // Kept for two uses: the state with the byte-order mark puts the mark in front of it, and the
  // file is restored from it after the loop.
  const std::string text = box.readFile(release);
  // plant puts the release file into one unusable state and reason is the text that must follow on
  // standard error. For the folder the reason ends after the colon, so the wording behind it is
  // left open.
  struct State {
    const char* name;
    std::function<void()> plant;
    std::string reason;  // on standard error, after the file
  } states[] = {
      {"empty release file", [&] { write(release, ""); }, release + ": it is empty"},
      {"folder as release file", [&] { fs::remove(box.hostPath(release)); fs::create_directories(box.hostPath(release) / "x"); },
       release + ": "},
      {"release file with a byte-order mark", [&] { write(release, "\xEF\xBB\xBF" + text); },
       release + ": it starts with a byte-order mark"},
  };
  // Six readers for each of the three states. They mix spellings of the name, yet the message is
  // expected with "zeta tool" in lower case each time.
  const std::vector<std::vector<std::string>> readers = {
      {"--info", "Zeta Tool"}, {"--info", "zeta tool", "--json"}, {"--info", "ZETA TOOL", "--installed"},
      {"--product-list"}, {"--info"}, {"--info", "--json"}};
  for (const State& state : states) {
    for (const auto& args : readers) {
      std::string line = std::string(state.name) + ":";
      for (const auto& a : args) line += " " + a;
      SCOPED_TRACE(line);
      // The previous round may have left a file or a folder with content in this place; remove_all
      // clears both, so plant() starts from nothing.
      fs::remove_all(box.hostPath(release));
      state.plant();
      const auto r = run(args);
      // A listing of every product lists the others and ends as it does;
      // only a command about this product fails.
      const bool listing = args.size() == 1 || (args.size() == 2 && args[0] == "--info" && args[1] == "--json");
      // The two listings with one argument and --info --json count as listings and must end with
      // 0; the three forms that name the product must end with 1.
      EXPECT_EQ(r.status, listing ? 0 : 1);
      EXPECT_THAT(r.err, HasSubstr("[Error] : The release file of product zeta tool cannot be used (" + state.reason));
      // One line break means one message: a run that looks at the same file more than once must
      // still report it once.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_THAT(r.out, Not(HasSubstr("valid product name")));
      EXPECT_THAT(r.out, Not(HasSubstr("not found")));
      // A failing run may print no document at all, but whatever it prints under --json has to
      // parse as a whole.
      if (args.back() == "--json" && !r.out.empty()) {
        Json::Value document;
        EXPECT_TRUE(Json::read(r.out, document)) << r.out;
      }
    }
  }
  // Puts the sound release file back. Otherwise its own error line would join the catalog message,
  // which is compared whole below.
  write(release, text);

  // A name of another kind: the entry is left out, and every reader says
  // so, the same way.
  write(CATALOG + "/catalogV3.json", R"({"products":[)" + product("Zeta Tool", ZETA, "Public", 42, true) +
                                         R"(,{"productName":7,"productUUID":")" + ALPHA + R"("}]})");
  // Asking for "7" uses the very digits of the number that stands in place of the name; the
  // message must be the same as for the listing.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--product-list"}, {"--info", "7"}, {"--info", "7", "--json"}}) {
    SCOPED_TRACE(args.back());
    const auto r = run(args);
    EXPECT_EQ(r.err, "[Error] : The product catalog /var/lib/tarv/data/catalog/catalogV3.json has a product whose "
                     "productName is an integer, not a string: it is left out; refresh the catalog with vorpak-cli "
                     "--catalog-refresh\n");
  }

  // An installed record saved with a byte-order mark reads as the record.
  const std::string record = RECORDS + "/zelcomponent_" + ZETA_CORE + ".dat";
  // The content is read completely before the write begins, since arguments are evaluated before
  // the call, so the file can safely be its own source.
  write(record, "\xEF\xBB\xBF" + box.readFile(record));
  expectOutcomes({
      {{"--install-info", "zeta tool"}, 0,
       "\nProduct                           Version                           Installed Date\n"
       "--------------------------------  --------------------------------  --------------------------------\n\n"
       "zeta tool" + std::string(26, ' ') + "1.9.0.0" + std::string(28, ' ') + "2024-05-06" + std::string(25, ' ') + "\n"},
  });
  EXPECT_THAT(run({"--info", "Zeta Tool"}).out, HasSubstr("Installed version      : 1.9.0.0\n"));
}

// The data home holds vorpak-cli's own state, whether or not TARV_DATA_HOME
// ends in "/": the catalog, the package folder and the install lock are found
// or made below it. The two files it shares with the installer tool stay
// below /var/lib/tarv/data/zel whatever the data home is: the installed
// records (the tool writes them there) and the proxy file (the tool reads it
// there).
TEST_F(ProductsCliTest, OneDataHomeHoldsItsStateAndTheToolsFilesStayInPlace) {
  // These two answers are taken before anything moves and serve as the expected output for each
  // spelling of the data home below.
  const std::string info = run({"--info", "Zeta Tool"}).out;
  const std::string installed = run({"--install-info", "zeta tool"}).out;
  ASSERT_THAT(info, HasSubstr("Installed version      : 1.9.0.0"));
  const std::vector<std::string> records = box.listFiles(RECORDS);
  // Moves the whole tree to the new data home, then brings the installed records back to the fixed
  // place. The zel folder must be made in between, because a rename does not create the parent of
  // its target.
  fs::rename(box.hostPath(DATA), box.hostPath("/var/lib/tarv/home"));
  fs::create_directories(box.hostPath(DATA + "/zel"));
  fs::rename(box.hostPath("/var/lib/tarv/home/zel/components"), box.hostPath(RECORDS));
  for (const char* home : {"/var/lib/tarv/home", "/var/lib/tarv/home/", "/var/lib/tarv/home//"}) {
    SCOPED_TRACE(home);
    // The variable stays set for the runs that follow in this round; the next round replaces it
    // with the next spelling.
    box.setEnv("TARV_DATA_HOME", home);
    // Planted in each round, since --cleanup-packages removes it at the end of the previous one.
    write("/var/lib/tarv/home/zel/packages/unused.zel", "package no record names");
    // The order counts: the lock is set before it is released with the same key, and the stored
    // proxy settings are still needed by the checks on the proxy file below.
    expectOutcomes({
        {{"--info", "Zeta Tool"}, 0, info},
        {{"--install-info", "zeta tool"}, 0, installed},
        {{"--proxy-settings", "--set", "127.0.0.1:9"}, 0, "[Info] : Proxy Settings Updated.\n"},
        {{"--lock", "key"}, 0, "[Info] : Vorpak lock successful\n"},
        {{"--unlock", "key"}, 0, "[Info] : Vorpak unlock successful\n"},
        {{"--cleanup-packages"}, 0, ""},
    });
    EXPECT_TRUE(box.exists("/var/lib/tarv/home/zel/aW5zdGFsbC5sb2Nr"));
    EXPECT_FALSE(box.exists("/var/lib/tarv/home/zel/packages/unused.zel"));
    // Below the fixed place: the records and the proxy file, nothing else.
    std::vector<std::string> fixed = records;
    fixed.push_back(DATA + "/zel/vorpak_config.txt");
    // Compares the full listing, so any further file left below the fixed place fails the test.
    // The proxy file is appended last because "vorpak_config.txt" sorts after "components".
    EXPECT_EQ(box.listFiles(DATA), fixed);
    EXPECT_FALSE(box.exists("/var/lib/tarv/home/zel/vorpak_config.txt"));
    std::vector<std::string> top;
    // A data home joined wrongly with its slashes could create a neighbour of "home". Listing the
    // parent folder catches that; the names are sorted because the iterator promises no order.
    for (const auto& entry : fs::directory_iterator(box.hostPath("/var/lib/tarv")))
      top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"data", "home"}));
    // Leaves the fixed place with the records alone, so the next round can show that the proxy
    // file is made anew.
    EXPECT_TRUE(run({"--proxy-settings", "--delete"}).status == 0);
    EXPECT_FALSE(box.exists(DATA + "/zel/vorpak_config.txt"));
  }
}

// Adds the folders that the clean-up works on to the planted state. One planted record matters to
// these tests: Zeta's names the package zeta.zel, which must therefore survive.
class CleanupCliTest : public ProductsCliTest {
 protected:
  const std::string CLI_LOGS = "/var/tmp/tarv/vorpakcli/logs";
  const std::string ZEL_LOGS = "/var/tmp/tarv/zel/logs";
  const std::string ZEL_CACHE = "/var/tmp/tarv/zel/cache";
  const std::string INSTALLERS = "/tmp/ZELCache";

  // The time is set after the write, because writing would reset it to now. An age of 15 gives 360
  // hours before the present.
  void plantLog(const std::string& path, int ageDays) {
    write(path, "log");
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * ageDays);
    fs::last_write_time(box.hostPath(path), when);
  }
};

TEST_F(CleanupCliTest, CleanupRemovesCachesOldLogsAndUnusedPackages) {
  // Fifteen days is just past the limit of two weeks, so these three have to go because of their
  // age.
  for (int i = 0; i < 3; ++i) plantLog(ZEL_LOGS + "/old" + std::to_string(i) + ".log", 15);
  // The ages run from 13 days for the first ten files down to 3 for the last ten, all within two
  // weeks. If some of the 110 go, it is because of their number, not their age.
  for (int i = 0; i < 110; ++i) plantLog(ZEL_LOGS + "/new" + std::to_string(i) + ".log", 13 - i / 10);
  plantLog(CLI_LOGS + "/VORPAKCLI_old.log", 20);
  write(ZEL_CACHE + "/pkg/deep/file", "x");
  write(INSTALLERS + "/c1/token/tool.zel", "x");
  write(DATA + "/precious", "keep me");
  // A link inside the cache to a file outside it. The clean-up has to remove the link itself and
  // leave its target, which is read back below.
  fs::create_symlink(box.hostPath(DATA + "/precious"), box.hostPath(ZEL_CACHE + "/link"));
  // The installed record names zeta.zel as "/var/lib/tarv/data//zel/packages/zeta.zel".
  for (const char* name : {"zeta.zel", "unused.zel", "upper.ZEL", "other.zelx"}) write(PACKAGES + "/" + name, "p");

  const auto r = run({"--cleanup"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(box.listFiles(ZEL_CACHE), std::vector<std::string>{});
  // The cache is emptied but the folder itself stays.
  EXPECT_TRUE(fs::exists(box.hostPath(ZEL_CACHE)));
  EXPECT_EQ(box.listFiles(INSTALLERS), std::vector<std::string>{});
  EXPECT_EQ(box.readFile(DATA + "/precious"), "keep me");
  // Of the four, only unused.zel goes. upper.ZEL and other.zelx do not have the exact extension,
  // and zeta.zel is named by a record, whose double slash in the path must not hide the match.
  EXPECT_EQ(box.listFiles(PACKAGES),
            (std::vector<std::string>{PACKAGES + "/other.zelx", PACKAGES + "/upper.ZEL", PACKAGES + "/zeta.zel"}));
  const auto zelLogs = box.listFiles(ZEL_LOGS);
  // 110 recent logs come down to 100, and the next line shows that none of the old ones is among
  // them.
  EXPECT_EQ(zelLogs.size(), 100u);
  for (const std::string& f : zelLogs) EXPECT_THAT(f, HasSubstr("/new")) << f;
  EXPECT_FALSE(box.exists(CLI_LOGS + "/VORPAKCLI_old.log"));
  EXPECT_THAT(logText(), HasSubstr("Removed package file: /var/lib/tarv/data/zel/packages/unused.zel"));
  EXPECT_THAT(logText(), HasSubstr("old0.log is more than 2 weeks old, removing it"));
}

// Every package an installed record names stays, those of its installations
// side by side included; a record of the wrong kind cannot tell which
// packages it needs, so nothing is removed and the command says it failed.
TEST_F(CleanupCliTest, PackagesOfEveryInstallationStayAndAnUnreadableRecordRemovesNothing) {
  // one.zel is named only inside the Installations list and two.zel both there and outside it, so
  // reading just the outer member would lose one.zel.
  write(RECORDS + "/zelcomponent_side.dat",
        R"({"ComponentName":"side.Core","ProductName":"side","ProductID":"s","Version":"2","packageFile":")" +
            PACKAGES + R"(/two.zel","Installations":[{"Version":"1","packageFile":")" + PACKAGES +
            R"(/one.zel"},{"Version":"2","packageFile":")" + PACKAGES + R"(/two.zel"}]})");
  for (const char* name : {"one.zel", "two.zel", "unused.zel"}) write(PACKAGES + "/" + name, "p");
  auto r = run({"--cleanup-packages"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(box.listFiles(PACKAGES), (std::vector<std::string>{PACKAGES + "/one.zel", PACKAGES + "/two.zel"}));

  // The first run removed this file. It is planted again so that its survival beside the bad
  // record means something.
  write(PACKAGES + "/unused.zel", "p");
  // The object is valid JSON, but its packageFile is a number, so the list of needed packages is
  // incomplete.
  write(RECORDS + "/zelcomponent_odd.dat", R"({"ComponentName":"odd.Core","packageFile":7})");
  r = run({"--cleanup-packages"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "[Error] : Error occured while cleanup packages.\n");
  EXPECT_TRUE(box.exists(PACKAGES + "/unused.zel"));
}

// A record cut short (a hand edit, a write that stopped), or a folder in a
// record's place, is no proof that its package is unused: nothing is
// removed, and every reader of the records names the file.
TEST_F(CleanupCliTest, ARecordThatCannotBeUsedKeepsEveryPackageAndIsNamed) {
  const std::string record = RECORDS + "/zelcomponent_cut.dat";
  for (const std::string& kind : {std::string("cut short"), std::string("folder")}) {
    SCOPED_TRACE(kind);
    // The second round puts a folder where the first left a file, so the place has to be cleared
    // first.
    fs::remove_all(box.hostPath(record));
    if (kind == "folder")
      fs::create_directories(box.hostPath(record) / "x");
    else
      write(record, R"({"ComponentName":"cut.Core","packageFile":")" + PACKAGES + "/cut.zel");
    write(PACKAGES + "/cut.zel", "p");
    // Ends before the reason, which differs between a cut record and a folder; both commands must
    // begin their message with this text.
    const std::string named = "[Error] : Cannot read the installed records of the installer tool (" + record + ": ";
    auto r = run({"--cleanup-packages"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::StartsWith(named));
    EXPECT_TRUE(box.exists(PACKAGES + "/cut.zel"));
    // A command that merely reads the records has to fail with the same opening, so the file is
    // named whichever command meets it first.
    r = run({"--install-info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::StartsWith(named));
  }
}

// The clean-up empties the package cache whose lock it holds, the one its
// own downloads fill: with TMPDIR set, that is the cache below TMPDIR. The
// cache of runs without it is guarded by a lock this run does not take, so
// a package an install is using there stays.
TEST_F(CleanupCliTest, CleanupEmptiesTheCacheItLocksAndNoOther) {
  // From here on the command's own cache is /tmp/own/ZELCache, and INSTALLERS stands for the cache
  // of runs without TMPDIR.
  box.setEnv("TMPDIR", "/tmp/own");
  write("/tmp/own/ZELCache/c1/t1/mine.zel", "p");
  write(INSTALLERS + "/c2/t2/theirs.zel", "p");
  // An absent package folder would make the clean-up fail, and the status of 0 expected below
  // would not be reached.
  fs::create_directories(box.hostPath(PACKAGES));
  // An install without TMPDIR working from its cache holds that cache's lock.
  const int held =
      ::open(box.hostPath(INSTALLERS + "/.vorpak-cli.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  // The test itself plays the other install and holds the lock until the run has ended. LOCK_NB
  // makes the call fail rather than wait, so a lock already taken shows at once.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  const auto r = run({"--cleanup"});
  ::close(held);
  // Success although the other cache is locked: the run neither waits for that lock nor counts it
  // as a failure.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(box.listFiles("/tmp/own/ZELCache"), std::vector<std::string>{});
  EXPECT_TRUE(box.exists(INSTALLERS + "/c2/t2/theirs.zel"));
}

// Parallel clean-ups over the same caches, packages and logs: an entry that
// another run removed first is no failure, so every run succeeds.
TEST_F(CleanupCliTest, ParallelCleanupsAllSucceed) {
  const std::string cli = VORPAK_CLI;
  // Plants thirty entries in each cache, thirty packages that no record names and thirty logs aged
  // twenty days, so that several runs have the same entries to remove at the same time.
  const std::string plant =
      "for i in $(seq 30); do mkdir -p " + ZEL_CACHE + "/d$i/e " + INSTALLERS + "/c$i/t " + PACKAGES + " " + ZEL_LOGS +
      " && echo x >" + ZEL_CACHE +
      "/d$i/e/f && echo x >" + INSTALLERS + "/c$i/t/f && echo p >" + PACKAGES + "/u$i.zel && echo l >" + ZEL_LOGS +
      "/old$i.log && touch -d '20 days ago' " + ZEL_LOGS + "/old$i.log; done; ";
  // Starts eight package clean-ups and four full ones in the background. Each subshell adds its
  // exit status to one file, and wait holds the round until all twelve have ended, so the next
  // planting does not overlap with them.
  const std::string runs = "for i in $(seq 8); do ( " + cli + " --cleanup-packages >/dev/null 2>&1; echo $? >>/tmp/statuses ) & done; "
                           "for i in $(seq 4); do ( " + cli + " --cleanup >/dev/null 2>&1; echo $? >>/tmp/statuses ) & done; wait; ";
  // A fresh log that no run may remove; it shows that the clean-ups work by age and do not just
  // empty the folder.
  write(ZEL_LOGS + "/keep.log", "l");
  const auto r = box.run({"/bin/sh", "-c", "for round in $(seq 5); do " + plant + runs + "done; cat /tmp/statuses"}, "",
                         300);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string allZero;
  // Five rounds of 8 + 4 runs make 60 lines. The counts in the shell text and this product have to
  // be changed together.
  for (int i = 0; i < 5 * 12; ++i) allZero += "0\n";
  EXPECT_EQ(r.out, allZero);
  EXPECT_EQ(box.listFiles(ZEL_CACHE), std::vector<std::string>{});
  EXPECT_EQ(box.listFiles(INSTALLERS), std::vector<std::string>{});
  EXPECT_EQ(box.listFiles(PACKAGES), std::vector<std::string>{});
  EXPECT_EQ(box.listFiles(ZEL_LOGS), std::vector<std::string>{ZEL_LOGS + "/keep.log"});
}

// A failed step does not stop the later ones.
TEST_F(CleanupCliTest, AFailedStepStillRunsTheRestAndFailsTheCommand) {
  write(ZEL_CACHE + "/file", "x");
  plantLog(ZEL_LOGS + "/old.log", 15);
  // No package folder: the first step fails.
  auto r = run({"--cleanup"});
  EXPECT_EQ(r.status, 1);
  // The cache and the old log are gone although the package step had already failed.
  EXPECT_FALSE(box.exists(ZEL_CACHE + "/file"));
  EXPECT_FALSE(box.exists(ZEL_LOGS + "/old.log"));
  EXPECT_THAT(logText(), HasSubstr("Could not open directory: /var/lib/tarv/data/zel/packages/ Error Code : 2 "
                                   "Error String : No such file or directory"));
  EXPECT_THAT(logText(), HasSubstr("Error occured while cleanup packages."));
  // The terminal says why, not only that the step failed.
  EXPECT_THAT(r.err, HasSubstr("[Error] : Cannot open the package folder /var/lib/tarv/data/zel/packages/: "
                               "No such file or directory\n"));

  // Run again to show that the failed clean-up did not create the folder, and that the single
  // command gives the same reason.
  r = run({"--cleanup-packages"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("[Error] : Cannot open the package folder /var/lib/tarv/data/zel/packages/: "));
  // This also creates the package folder, which is all the command was lacking, so the next run
  // succeeds.
  write(PACKAGES + "/unused.zel", "p");
  r = run({"--cleanup-packages"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(box.exists(PACKAGES + "/unused.zel"));
}

// A package that cannot be removed (here a folder with content under a
// package's name) is reported and fails the command; the others still go.
TEST_F(CleanupCliTest, APackageThatStaysFailsTheCommand) {
  // Creates stuck.zel as a folder holding a file. Its name has the package extension and no record
  // names it, so the clean-up tries to remove it and cannot.
  write(PACKAGES + "/stuck.zel/inside", "x");
  write(PACKAGES + "/unused.zel", "p");
  write(PACKAGES + "/zeta.zel", "p");

  EXPECT_EQ(run({"--cleanup"}).status, 1);
  EXPECT_THAT(logText(), HasSubstr("Error occured while cleanup packages."));
  // Just the package step reports an error; the steps that remove caches and logs are not drawn
  // into the failure.
  EXPECT_THAT(logText(), Not(HasSubstr("Error occured while removing")));
  // The stuck folder shows through the file inside it, and zeta.zel stays because its record names
  // it. unused.zel is gone, so the removal went on past the failure.
  EXPECT_EQ(box.listFiles(PACKAGES), (std::vector<std::string>{PACKAGES + "/stuck.zel/inside", PACKAGES + "/zeta.zel"}));
  EXPECT_THAT(logText(), HasSubstr("Cannot remove package file: /var/lib/tarv/data/zel/packages/stuck.zel: " +
                                   std::string(std::strerror(ENOTEMPTY))));
  EXPECT_THAT(logText(), HasSubstr("Removed package file: /var/lib/tarv/data/zel/packages/unused.zel"));
  // The folder is still there, so a repeated run must fail again rather than take it as settled.
  EXPECT_EQ(run({"--cleanup-packages"}).status, 1);
}

// Folders reached through a link are not cleaned: the files behind the link
// stay and the command fails.
TEST_F(CleanupCliTest, LinkedFoldersAreRefused) {
  // The file has the package extension and no record names it, so it would be removed if either
  // link were followed.
  write(DATA + "/elsewhere/keep.zel", "x");
  fs::create_directories(box.hostPath("/var/tmp/tarv/zel"));
  // Both the cache and the package folder become links to the same outside folder, so this one
  // file shows whether either step went through its link.
  fs::create_directory_symlink(box.hostPath(DATA + "/elsewhere"), box.hostPath(ZEL_CACHE));
  fs::create_directories(box.hostPath(DATA + "/zel"));
  fs::create_directory_symlink(box.hostPath(DATA + "/elsewhere"), box.hostPath(PACKAGES));

  EXPECT_EQ(run({"--cleanup"}).status, 1);
  EXPECT_EQ(box.readFile(DATA + "/elsewhere/keep.zel"), "x");
  EXPECT_THAT(logText(), HasSubstr("Not cleaning /var/tmp/tarv/zel/cache: refusing /var/tmp/tarv/zel/cache: it is a link"));
  EXPECT_THAT(logText(), HasSubstr("Error occured while removing ZEL cache."));
  // The package step refuses its link at the point of opening the folder, while the cache step
  // says outright that it met a link.
  EXPECT_THAT(logText(), HasSubstr("Could not open directory: /var/lib/tarv/data/zel/packages/"));
}

// The README's walk-through: the stand-in serves the demo script on the
// ports a plain build points at.
TEST(DemoCliTest, ReadmeWalkThroughWorksAgainstTheDemoScript) {
  std::string why;
  // No fixture is used, because the planted catalog would stand in the way of the one to be
  // fetched. The check for a usable sandbox that the fixture would make is therefore done here.
  if (!Testing::Sandbox::available(&why)) GTEST_SKIP() << why;
  Testing::Sandbox box;
  fs::create_directories(box.hostPath(DATA));
  box.addService(Testing::GatewayStandin::serviceSnippet(VORPAK_DEMO_GATEWAY, "/var/tmp/tarv/demo-requests.jsonl",
                                                         "/var/tmp/tarv/demo-ready.json", "/dev/null"));
  // Adds the program in front of the arguments, so the calls below read like those of the fixture.
  // The vector is taken by value and may be changed.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), VORPAK_CLI);
    return box.run(args);
  };
  // The steps build on each other: the login comes first, then the refresh fetches the catalog
  // that the remaining commands read. The assertions stop the test at the first that fails.
  auto r = run({"--login", "demo", "demo-password"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(run({"--catalog-refresh"}).status, 0);
  r = run({"--product-list"});
  EXPECT_EQ(r.out, "---- List of products ----\ndemo tool\nsample kit\n");
  r = run({"--info", "Demo Tool"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nProduct Name           : Demo Tool\nProduct Classification : Public\nInstalled version      : None\n"
            "Available version(s)   : 2.2.0.0-beta1\n                         2.1.0.0\n"
            "                         1.10.0.0\n");
  r = run({"--info", "Demo Tool", "--json"});
  Json::Value document;
  ASSERT_TRUE(Json::read(r.out, document)) << r.out;
  const Json::Object& demo = document.getObject()[0].value.getArray()[0].getObject();
  const Json::Value& first = Json::findFirst(demo, "availableVersions")->getArray()[0];
  // The note has a line break and quotes, so it also shows that text fetched from the gateway
  // survives storing, printing and parsing.
  EXPECT_EQ(Json::findFirst(first.getObject(), "ReleaseNotes")->getString(),
            "Faster start-up.\nFixes the \"save as\" dialog.");
}

}  // namespace
