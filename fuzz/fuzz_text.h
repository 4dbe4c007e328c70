#pragma once
// Input helpers shared by the fuzz targets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace FuzzText {

// The input up to its first zero byte.
inline std::string textOf(const std::uint8_t* data, std::size_t size) {
  const auto* begin = reinterpret_cast<const char*>(data);
  return std::string(begin, std::find(begin, begin + size, '\0'));
}

// The text with every byte widened to one unit of its value.
template <class Unit>
std::basic_string<Unit> widened(const std::string& text) {
  std::basic_string<Unit> units;
  for (const char c : text) units.push_back(static_cast<Unit>(static_cast<unsigned char>(c)));
  return units;
}

inline bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace FuzzText
