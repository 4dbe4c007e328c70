/*
 * Turns levels and data types into text by a linear search of constant tables; the functions that
 * return a string fall back to decimal digits, while namedLevel passes on the bare search result.
 */
#include "logging/level.h"

#include <string>
#include <string_view>
#include <utility>

namespace Gorlog {

namespace {

using Name = std::pair<unsigned, std::string_view>;

const Name LEVEL_NAMES[] = {{Data, "Data"},  {Debug, "Debug"}, {Info, "Info"},
                            {Warn, "Warn"},  {Error, "Error"}, {Exception, "Exception"},
                            {Fatal, "Fatal"}};
// User has no row here, so dataTypeName(User) finds no name and gives "3".
const Name DATA_TYPE_NAMES[] = {{NoType, "NoType"}, {Tx, "Tx"}, {Rx, "Rx"}};

// The value's name from the table; empty when it has none.
template <std::size_t N>
std::string_view nameOf(unsigned value, const Name (&names)[N]) {
  for (const auto& [named, name] : names) {
    if (named == value) return name;
  }
  return {};
}

// The value's name from the table, else its decimal.
template <std::size_t N>
BasicString<Utf8> nameOrNumber(unsigned value, const Name (&names)[N]) {
  const std::string_view name = nameOf(value, names);
  // Empty means no match, so a row with an empty name would print as its number.
  if (!name.empty()) return BasicString<Utf8>(name);
  return std::to_string(value);
}

}  // namespace

BasicString<Utf8> levelName(GorlogLevel level) { return nameOrNumber(level, LEVEL_NAMES); }

// The view points into a string literal of the table, so it stays valid after the call.
std::string_view namedLevel(GorlogLevel level) { return nameOf(level, LEVEL_NAMES); }

BasicString<Utf8> dataTypeName(DataType type) { return nameOrNumber(type, DATA_TYPE_NAMES); }

}  // namespace Gorlog
