/*
 * Keeps sixteen raw bytes and views them in two ways: as one block for generating and comparing,
 * and as four fields for text. Parsing and the field constructor go through setFields(), printing
 * through fields(), and the two are exact mirrors, so a value survives the trip to text and back.
 * Comparison never looks at the fields.
 */
#include "system/guid.h"

#include <uuid/uuid.h>

#include <cstdio>
#include <cstring>

#include "text/format.h"

namespace System {

// uuid_generate writes a whole uuid_t into m_bytes, so a size mismatch would overrun or underfill
// the array.
static_assert(sizeof(unsigned char[16]) == sizeof(uuid_t));

Guid::Guid() { uuid_generate(m_bytes); }

Guid::Guid(const unsigned char (&bytes)[16]) noexcept { std::memcpy(m_bytes, bytes, 16); }

Guid::Guid(unsigned int data1, unsigned short data2, unsigned short data3, unsigned char b0,
           unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
           unsigned char b5, unsigned char b6, unsigned char b7) noexcept {
  setFields(Fields{data1, data2, data3, {b0, b1, b2, b3, b4, b5, b6, b7}});
}

// Goes through the byte constructor because the default one would generate a random value.
Guid Guid::null() noexcept {
  const unsigned char zeros[16] = {};
  return Guid(zeros);
}

// Copies with memcpy instead of casting the pointer, because m_bytes has no alignment guarantee
// for the wider integers. Offsets 0, 4, 6 and 8 must match those in setFields().
Guid::Fields Guid::fields() const noexcept {
  Fields f;
  std::memcpy(&f.data1, m_bytes, 4);
  std::memcpy(&f.data2, m_bytes + 4, 2);
  std::memcpy(&f.data3, m_bytes + 6, 2);
  std::memcpy(f.data4, m_bytes + 8, 8);
  return f;
}

void Guid::setFields(const Fields& f) noexcept {
  std::memcpy(m_bytes, &f.data1, 4);
  std::memcpy(m_bytes + 4, &f.data2, 2);
  std::memcpy(m_bytes + 6, &f.data3, 2);
  std::memcpy(m_bytes + 8, f.data4, 8);
}

Guid Guid::fromString(const String& text) noexcept {
  // Fields the scan does not reach stay zero; its count is not needed.
  unsigned int v[11] = {};
  // Each width caps a read at the digits of its field, so a run of hexadecimal digits fits the
  // narrower types below. The targets are unsigned int because %x stores one.
  std::sscanf(text.c_str(), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", &v[0], &v[1],
              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]);
  return Guid(v[0], static_cast<unsigned short>(v[1]), static_cast<unsigned short>(v[2]),
              static_cast<unsigned char>(v[3]), static_cast<unsigned char>(v[4]),
              static_cast<unsigned char>(v[5]), static_cast<unsigned char>(v[6]),
              static_cast<unsigned char>(v[7]), static_cast<unsigned char>(v[8]),
              static_cast<unsigned char>(v[9]), static_cast<unsigned char>(v[10]));
}

// The order is that of the bytes, not of the numbers: with the low byte first, data1 = 0x100 is
// stored as 00 01 00 00 and sorts below data1 = 1, stored as 01 00 00 00.
int Guid::compare(const Guid& other) const noexcept {
  const int order = std::memcmp(m_bytes, other.m_bytes, 16);
  // memcmp promises only a sign, so it is reduced to exactly -1, 0 or 1.
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool Guid::isNull() const noexcept { return compare(null()) == 0; }

Guid::String Guid::toString() const {
  const Fields f = fields();
  return Lang::format("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                      static_cast<unsigned>(f.data1), static_cast<unsigned>(f.data2),
                      static_cast<unsigned>(f.data3), static_cast<unsigned>(f.data4[0]),
                      static_cast<unsigned>(f.data4[1]), static_cast<unsigned>(f.data4[2]),
                      static_cast<unsigned>(f.data4[3]), static_cast<unsigned>(f.data4[4]),
                      static_cast<unsigned>(f.data4[5]), static_cast<unsigned>(f.data4[6]),
                      static_cast<unsigned>(f.data4[7]));
}

}  // namespace System
