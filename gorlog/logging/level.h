#pragma once
// Levels and data types of log records.
//
//   GorlogLevel level = Warn;           // 40
//   levelName(Warn) == "Warn";          levelName(35) == "35"
//   dataTypeName(Rx) == "Rx";           dataTypeName(3) == "3"

#include <string_view>

#include "lang/string.h"

namespace Gorlog {

using Lang::BasicString;
using Lang::Platform::Utf8;

// A record's level. Every value from 0 to 255 is a level; the named ones are
// what layouts print by name. Levels are compared as numbers.
enum GorlogLevel : unsigned char {
  Data = 10,
  Debug = 20,
  Info = 30,
  Warn = 40,
  Error = 50,
  Exception = 60,
  Fatal = 70,
};

// The facade's level scale: the same values, converted by value.
enum class LogLevel : unsigned char {
  Data = 10,
  Debug = 20,
  Info = 30,
  Warn = 40,
  Error = 50,
  Exception = 60,
  Fatal = 70,
};

// What a record's data buffer holds; NoType for every text record.
enum DataType : unsigned short {
  NoType = 0,
  Tx = 1,
  Rx = 2,
  User = 3,
};

// Held by a filter to let every data type pass; never a record's type.
inline constexpr DataType ANY_DATA_TYPE = static_cast<DataType>(65535);

// "Data", "Debug", "Info", "Warn", "Error", "Exception", "Fatal" for the
// named levels; the decimal of any other level.
BasicString<Utf8> levelName(GorlogLevel level);
// The name of a named level; an empty view for any other level.
std::string_view namedLevel(GorlogLevel level);

// "NoType", "Tx", "Rx" for 0 to 2; the decimal of any other type.
BasicString<Utf8> dataTypeName(DataType type);

}  // namespace Gorlog
