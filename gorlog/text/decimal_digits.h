#pragma once
// Unsigned decimal digits with zero padding, shared by the float printers
// and the date and time texts.

#include <string>

namespace Text {

// Appends value in decimal, zero-padded on the left to at least minDigits
// digits (as "%0<minDigits>llu" prints it).
inline void appendDecimal(std::string& out, unsigned long long value, unsigned int minDigits) {
  char digits[24];
  unsigned int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (unsigned int i = count; i < minDigits; ++i) {
    out += '0';
  }
  while (count > 0) {
    out += digits[--count];
  }
}

}  // namespace Text
