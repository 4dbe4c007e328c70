#pragma once
// A 16-byte identifier: generated at random, parsed from and printed as the
// usual 36-character text, and compared.
//
//   System::Guid id;                    // random
//   id.toString()                       => "3f2504e0-4f89-11d3-9a0c-0305e82c3301"
//   System::Guid::fromString("{...}")   => the null Guid (no match at the start)
//
// The fields data1, data2 and data3 are stored in the machine's byte order
// (least significant byte first here) and printed as numbers, so the text
// of a generated value shows those fields of the generator's bytes reversed.

#include <cstdint>

#include "lang/string.h"

namespace System {

class Guid {
 public:
  using String = Lang::Platform::BasicString<Lang::Platform::Utf8>;

  // A new random value, the bytes exactly as libuuid generates them.
  Guid();
  explicit Guid(const unsigned char (&bytes)[16]) noexcept;
  Guid(unsigned int data1, unsigned short data2, unsigned short data3, unsigned char b0,
       unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4, unsigned char b5,
       unsigned char b6, unsigned char b7) noexcept;

  // All sixteen bytes zero.
  static Guid null() noexcept;
  // fromString()
  // Reads the groups 8-4-4-4-12 of hexadecimal digits (either case) joined
  // by hyphens, as sscanf reads them: a text that stops matching part-way
  // keeps the fields read so far and zeros after them; one that does not
  // match at its start (braces, other separators, "") gives the null Guid.
  // Never throws.
  static Guid fromString(const String& text) noexcept;

  // The sixteen stored bytes.
  unsigned char* get() noexcept { return m_bytes; }
  const unsigned char* get() const noexcept { return m_bytes; }
  // -1, 0 or 1 comparing the stored bytes as unsigned, first byte first.
  int compare(const Guid& other) const noexcept;
  bool isNull() const noexcept;
  // "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x": 36 lower-case
  // characters without braces.
  String toString() const;

  friend bool operator==(const Guid& a, const Guid& b) noexcept { return a.compare(b) == 0; }

 private:
  struct Fields {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    unsigned char data4[8];
  };
  Fields fields() const noexcept;
  void setFields(const Fields& f) noexcept;

  unsigned char m_bytes[16];
};

}  // namespace System
