// The indented JSON layout of the info document and the install results.
#include <iostream>
#include <sstream>

#include "common/json.h"
#include "common/utils.h"
#include "products/product_helper.h"

namespace {

void indentBy(std::ostream& out, unsigned indent) {
  for (unsigned i = 0; i < indent; ++i) out << "  ";
}

// A quoted JSON string whose parsed value is the text itself, bytes that are
// no UTF-8 (from the gateway or a record) shown as U+FFFD, and DEL and C1
// control characters (which the writer leaves as they are) as \u escapes, so
// that none reaches a terminal.
std::string quoted(const std::string& text) {
  return Utils::printable(Json::write(Json::Value(Json::validUtf8(text))), Utils::EscapeForm::Json);
}

}  // namespace

int ProductHelper::printJSONString(const Json::Value& value, unsigned short indent, bool isLast) {
  writeJSONString(std::cout, value, indent, isLast);
  return 1;
}

void ProductHelper::writeJSONString(std::ostream& out, const Json::Value& value, unsigned short indent,
                                    bool isLast) {
  switch (value.type()) {
    case Json::Type::Object: {
      indentBy(out, indent);
      out << "{";
      const Json::Object& members = value.getObject();
      for (std::size_t i = 0; i < members.size(); ++i) {
        out << "\n";
        indentBy(out, indent + 1u);
        out << quoted(members[i].name) << " : ";
        writeJSONString(out, members[i].value, static_cast<unsigned short>(indent + 2), i + 1 == members.size());
      }
      out << "\n";
      indentBy(out, indent);
      out << "}";
      break;
    }
    case Json::Type::Array: {
      out << "[";
      const Json::Array& elements = value.getArray();
      for (std::size_t i = 0; i < elements.size(); ++i) {
        out << "\n";
        writeJSONString(out, elements[i], static_cast<unsigned short>(indent + 1), i + 1 == elements.size());
      }
      out << "\n";
      indentBy(out, indent);
      out << "]";
      break;
    }
    case Json::Type::String:
      out << quoted(value.getString());
      break;
    case Json::Type::Bool:
      out << (value.getBool() ? "1" : "0");
      break;
    case Json::Type::Int:
      // Written as stored: sizes above 2 GiB keep their value.
      out << Json::write(value);
      break;
    case Json::Type::Real: {
      std::ostringstream number;  // the stream's default: six significant digits
      number << value.getReal();
      out << number.str();
      break;
    }
    case Json::Type::Null:
      out << "null";
      break;
  }
  if (!isLast) out << ",";
}
