#include "logging/level.h"

#include <string>

namespace Gorlog {

BasicString<Utf8> levelName(GorlogLevel level) {
  switch (level) {
    case Data:
      return "Data";
    case Debug:
      return "Debug";
    case Info:
      return "Info";
    case Warn:
      return "Warn";
    case Error:
      return "Error";
    case Exception:
      return "Exception";
    case Fatal:
      return "Fatal";
  }
  return std::to_string(static_cast<unsigned>(level));
}

BasicString<Utf8> dataTypeName(DataType type) {
  switch (type) {
    case NoType:
      return "NoType";
    case Tx:
      return "Tx";
    case Rx:
      return "Rx";
    default:
      return std::to_string(static_cast<unsigned>(type));
  }
}

}  // namespace Gorlog
