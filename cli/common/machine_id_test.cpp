#include "common/machine_id.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <vorpak/deployment_settings.h>

namespace {

namespace fs = std::filesystem;
using Utils::UniqueMachineID;
namespace Private = Utils::MachineIdPrivate;

// Expected hashes as alphabet indices, computed independently, so the
// tests hold for any alphabet the build is configured with.
std::string alpha(std::vector<int> indices) {
  std::string out;
  for (int i : indices) out += Settings::MACHINE_ALPHABET[i];
  return out;
}

const std::string XEON_HASH = alpha({19, 14, 2, 23, 23, 1});    // "Intel(R) Xeon(R) CPU @ 2.20GHz"
const std::string ARM_HASH = alpha({17, 16, 31, 24, 17, 3});    // "0xd0c"
const std::string UUID1 = "11111111-2222-3333-4444-555555555555";
const std::string UUID1_HASH = alpha({7, 1, 18, 26, 23, 1});
const std::string UUIDA = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
const std::string UUIDA_HASH = alpha({13, 3, 3, 29, 26, 3});
const std::string UUIDF = "ffffffff-0000-1111-2222-333333333333";
const std::string UUIDF_HASH = alpha({1, 20, 22, 1, 10, 0});

class MachineIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "machine_id.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_root = templ;
    fs::create_directories(m_root / "proc");
    fs::create_directories(m_root / "dev/disk/by-uuid");
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::string root() const { return m_root.string() + "/"; }
  void cpuinfo(const std::string& text) { std::ofstream(m_root / "proc/cpuinfo", std::ios::binary) << text; }
  // A by-uuid link to the device dev/<device>; the device file exists unless
  // dangling.
  void volume(const std::string& name, const std::string& device, bool dangling = false) {
    if (!dangling) std::ofstream(m_root / "dev" / device) << "";
    fs::create_symlink("../../" + device, m_root / "dev/disk/by-uuid" / name);
  }

  fs::path m_root;
};

TEST_F(MachineIdTest, ProcessorField) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    std::string expected;
  } cases[] = {
      {"model name", "processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\nflags\t: x\n"
                     "model name\t: Other\n", XEON_HASH},
      {"model name beats an earlier CPU part", "CPU part\t: 0xd0c\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n",
       XEON_HASH},
      {"ARM: first CPU part", "processor\t: 0\nCPU part\t: 0xd0c\nprocessor\t: 1\nCPU part\t: 0xd40\n", ARM_HASH},
      {"neither label", "processor\t: 0\nvendor_id\t: Other\n", Settings::MACHINE_CPU_FALLBACK},
      {"no line feed after the model", "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz", Settings::MACHINE_CPU_FALLBACK},
      {"no file", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_root / "proc/cpuinfo");
    if (c.text) cpuinfo(c.text);
    EXPECT_EQ(Private::cpuString(root()), c.expected);
  }
}

TEST_F(MachineIdTest, ASourceThatIsThereButCannotBeReadIsAnError) {
  // Absent sources give their specified fields and no error.
  fs::remove_all(m_root / "dev/disk");
  std::string error;
  EXPECT_EQ(Private::cpuString(root(), &error), "");
  EXPECT_EQ(Private::volumeString(root(), &error), Settings::MACHINE_VOLUME_FALLBACK);
  EXPECT_EQ(error, "");

  // A description that opens but fails to read (here a folder in its place)
  // would change the identifier, and so the token key, for this one run.
  fs::create_directories(m_root / "proc/cpuinfo");
  EXPECT_EQ(Private::cpuString(root(), &error), "");
  EXPECT_EQ(error, "cannot read " + root() + "proc/cpuinfo: Is a directory");

  // A volume folder that cannot be listed for another reason than absence.
  error.clear();
  fs::create_directories(m_root / "dev/disk");
  std::ofstream(m_root / "dev/disk/by-uuid") << "";
  EXPECT_EQ(Private::volumeString(root(), &error), Settings::MACHINE_VOLUME_FALLBACK);
  EXPECT_EQ(error, "") << "a file in the folder's place is as good as none";
}

TEST_F(MachineIdTest, VolumePrefersTheFirstDiskPartitionByDevice) {
  volume(UUIDA, "sdb1");        // listed first by name, but sdb sorts after sda
  volume(UUIDF, "sda1");
  volume(UUID1, "dm-0");        // device-mapper only when no partition matches
  volume("ABCD-1234", "sda2");  // short serial: never chosen
  EXPECT_EQ(Private::volumeString(root()), UUIDF_HASH);
}

TEST_F(MachineIdTest, VolumeFallsBackPassByPass) {
  volume("ABCD-1234", "sda1");
  volume(UUIDA, "sdc1", /*dangling=*/true);
  volume(UUIDF, "md0");
  volume(UUID1, "dm-1");
  EXPECT_EQ(Private::volumeString(root()), UUID1_HASH);  // dm before md

  fs::remove(m_root / "dev/disk/by-uuid" / UUID1);
  EXPECT_EQ(Private::volumeString(root()), UUIDF_HASH);

  fs::remove(m_root / "dev/disk/by-uuid" / UUIDF);
  EXPECT_EQ(Private::volumeString(root()), Settings::MACHINE_VOLUME_FALLBACK);

  fs::remove_all(m_root / "dev/disk");
  EXPECT_EQ(Private::volumeString(root()), Settings::MACHINE_VOLUME_FALLBACK);
}

TEST(MachineNameTest, TextBeforeTheFirstDotUpperCased) {
  const std::pair<const char*, const char*> cases[] = {
      {"build-07.example.com", "BUILD-07"}, {"myhost", "MYHOST"}, {"a.b", "A"}, {"", ""}, {".hidden", ""}};
  for (const auto& [host, name] : cases) EXPECT_EQ(Private::machineName(host), name) << host;
}

TEST(Alpha6Test, SumsLittleEndianWordsAndShiftsBySix) {
  // MD5("") = d41d8cd98f00b204e9800998ecf8427e
  const unsigned char empty[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                   0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  EXPECT_EQ(UniqueMachineID::getAlpha6(empty), alpha({24, 0, 9, 2, 20, 3}));

  // The sum wraps at 2^32: 0xffffffff + 1 + 0 + 0 = 0.
  const unsigned char wrap[16] = {0xff, 0xff, 0xff, 0xff, 0x01};
  EXPECT_EQ(UniqueMachineID::getAlpha6(wrap), alpha({0, 0, 0, 0, 0, 0}));

  // The sixth character comes from the top two bits only.
  const unsigned char top[16] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(UniqueMachineID::getAlpha6(top), alpha({31, 31, 31, 31, 31, 3}));
}

TEST(UniqueMachineIdTest, SixStableFieldsOfThisMachine) {
  const std::string id = UniqueMachineID::get();
  EXPECT_EQ(UniqueMachineID::get(), id);
  EXPECT_EQ(UniqueMachineID::getUniqueMachineID(), id);

  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t colon; (colon = id.find(':', start)) != std::string::npos; start = colon + 1)
    fields.push_back(id.substr(start, colon - start));
  fields.push_back(id.substr(start));
  ASSERT_EQ(fields.size(), 6u) << "fields";

  char host[256] = {};
  ASSERT_EQ(::gethostname(host, 255), 0);
  EXPECT_EQ(fields[0], Private::machineName(host));
  EXPECT_EQ(fields[1], UniqueMachineID::getCpuString());
  EXPECT_EQ(fields[2].size(), 6u);
  EXPECT_EQ(fields[3], Settings::MACHINE_SERIAL);
  EXPECT_EQ(fields[4], Settings::MACHINE_MAGIC);
  EXPECT_EQ(fields[5], "LINUX");
  EXPECT_STREQ(UniqueMachineID::getOS(), "LINUX");
}

}  // namespace
