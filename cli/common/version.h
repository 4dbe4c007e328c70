// Utils::Version: a catalog or installed-component version text as an ordered
// value of four numbers, an optional pre-release tag and an optional build tag.
//
//   Utils::Version("1.10") < Utils::Version("1.9")        // false
//   Utils::Version("1.0-rc") < Utils::Version("1.0")      // true
//   Utils::Version("2.0.0.0-RC1+Build7").getVersionStringFull()  // "2.0.0.0-rc1+build7"
#pragma once

#include <array>
#include <string>

namespace Utils {

class Version {
 public:
  // Never fails: parts that cannot be read are 0.
  explicit Version(const std::string& text);

  const std::array<int, 4>& getVersionInt() const { return m_part; }
  const std::string& getPreRelease() const { return m_preRelease; }
  const std::string& getBuildTag() const { return m_buildTag; }

  // Numbers first, then a release above its pre-releases, then the tags as
  // byte strings.
  bool operator<(const Version& other) const;
  // Numbers and both tags equal; the core texts may differ ("1.0" == "1.0.0.0").
  bool operator==(const Version& other) const;

  // Core, then "-" pre-release and "+" build tag when present.
  std::string getVersionStringFull() const;

  // Version of this utility code; nothing calls it.
  static std::string getVersion() { return "0.02.010"; }

 private:
  std::array<int, 4> m_part{};
  std::string m_core;
  std::string m_preRelease;
  std::string m_buildTag;
};

}  // namespace Utils
