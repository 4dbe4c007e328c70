#include "version.h"

#include <cctype>
#include <sstream>

#include "utils.h"

namespace Utils {

Version::Version(const std::string& text) {
  const std::size_t dash = text.find('-');
  const std::size_t plus = text.find('+');

  // The first "-" ends the core even after a "+": "1.0+b-x" has the core "1.0+b", the pre-release
  // "x" and the build tag "b-x".
  if (dash != std::string::npos) {
    m_core = text.substr(0, dash);
  } else if (plus != std::string::npos) {
    m_core = text.substr(0, plus);
  } else {
    m_core = text;
  }

  // Numbers are read as from a stream: one integer, then three times "skip
  // exactly one character, read an integer". The first failed read leaves that
  // part and all later ones at 0.
  std::istringstream in(m_core);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) in.get();
    int value = 0;
    if (!(in >> value)) break;
    m_part[i] = value;
  }

  if (plus == std::string::npos) {
    if (dash != std::string::npos) m_preRelease = text.substr(dash + 1);
  } else {
    if (dash != std::string::npos && dash < plus) {
      m_preRelease = text.substr(dash + 1, plus - dash - 1);
    } else if (dash != std::string::npos) {
      m_preRelease = text.substr(dash + 1);
    }
    m_buildTag = text.substr(plus + 1);
  }
  m_preRelease = toLower(std::move(m_preRelease));
  m_buildTag = toLower(std::move(m_buildTag));
}

bool Version::operator<(const Version& other) const {
  for (std::size_t i = 0; i < m_part.size(); ++i) {
    if (m_part[i] < other.m_part[i]) return true;
    if (other.m_part[i] < m_part[i]) return false;
  }
  // An empty pre-release would sort first as a string, so this case is settled before the strings
  // are compared.
  if (m_preRelease.empty() && !other.m_preRelease.empty()) return false;
  if (!m_preRelease.empty() && other.m_preRelease.empty()) return true;
  const int pre = m_preRelease.compare(other.m_preRelease);
  if (pre != 0) return pre < 0;
  return m_buildTag.compare(other.m_buildTag) < 0;
}

bool Version::operator==(const Version& other) const {
  return m_part == other.m_part && m_preRelease == other.m_preRelease && m_buildTag == other.m_buildTag;
}

std::string Version::getVersionStringFull() const {
  std::string text = m_core;
  if (!m_preRelease.empty()) text += "-" + m_preRelease;
  if (!m_buildTag.empty()) text += "+" + m_buildTag;
  return text;
}

}  // namespace Utils
