/*
 * Gives streams of 16-bit units their character classes, case mapping, char conversion and number
 * punctuation, and packs these facets into one locale. The ctype members work one unit at a time:
 * classes and case come from table lookups, and the range overloads loop over single units. The
 * number facets find ctype and numpunct through the stream's locale, so they have to be installed
 * together.
 */
#include "lang/locale.h"

#include "lang/char_data.h"

namespace Lang {

const std::locale g_cLocale = std::locale::classic();

namespace Platform {

// The closing zero is not part of the name: the numpunct facet stores the lengths 4 and 5 beside
// the pointers.
const unsigned short CHAR16_TRUE[5] = {'t', 'r', 'u', 'e', 0};
const unsigned short CHAR16_FALSE[6] = {'f', 'a', 'l', 's', 'e', 0};

namespace {

using Mask = std::ctype_base::mask;

// The standard class bits of one 16-bit unit, from the Unicode tables.
Mask classify(unsigned short c) {
  const std::uint32_t d = UCS_CTYPE_DATA[c];
  Mask m = 0;
  if (d & UCS_SPACE) m |= std::ctype_base::space;
  if (c == ' ' || c == '\t') m |= std::ctype_base::blank;
  if (d & UCS_CONTROL) m |= std::ctype_base::cntrl;
  if (d & UCS_UPPER) m |= std::ctype_base::upper;
  if (d & UCS_LOWER) m |= std::ctype_base::lower;
  if (d & UCS_LETTER) m |= std::ctype_base::alpha;
  // Numbers are read from ASCII digits only.
  if ((d & UCS_DIGIT) && c < 0x80) m |= std::ctype_base::digit;
  if ((d & UCS_HEX_DIGIT) && c < 0x80) m |= std::ctype_base::xdigit;
  if (d & (UCS_PUNCTUATION | UCS_SYMBOL)) m |= std::ctype_base::punct;
  // Printable needs some table bit, no control bit and, for a unit marked as space, to be ' '
  // itself. A unit with an empty table entry is not printable.
  if (d != 0 && !(d & UCS_CONTROL) && (!(d & UCS_SPACE) || c == ' ')) m |= std::ctype_base::print;
  return m;
}

// Both tables hold every 16-bit unit, so a unit indexes them unchecked.
static_assert(UCS_CTYPE_SIZE > 0xFFFF && UCS_CASING_SIZE > 0xFFFF);

// Returns the table's counterpart of c when c lacks the wanted class and the counterpart has it;
// otherwise c comes back unchanged. With UCS_UPPER, 'a' becomes 'A', while 'A' and '5' stay.
unsigned short toOtherCase(unsigned short c, std::uint32_t wanted) {
  if ((UCS_CTYPE_DATA[c] & wanted) == 0) {
    const std::uint32_t other = UCS_CASING_DATA[c];
    // The range test comes first: it keeps the index inside the table and the result inside 16
    // bits.
    if (other <= 0xFFFF && (UCS_CTYPE_DATA[other] & wanted) != 0) {
      return static_cast<unsigned short>(other);
    }
  }
  return c;
}

}  // namespace

const std::locale& char16Locale() {
  static const std::locale locale = [] {
    // Each step copies the locale and adds one facet. The locale owns the facet, which is deleted
    // with the last locale holding it.
    std::locale result(std::locale::classic(), new std::ctype<unsigned short>);
    result = std::locale(result, new std::numpunct<unsigned short>);
    result = std::locale(result, new std::num_put<unsigned short>);
    result = std::locale(result, new std::num_get<unsigned short>);
    return result;
  }();
  return locale;
}

}  // namespace Platform
}  // namespace Lang

namespace std {

using Lang::Platform::classify;
using Lang::Platform::toOtherCase;

template <>
ctype<unsigned short>::~ctype() {}

// One shared bit is enough: a mask of alpha and digit accepts a letter as well as a digit.
template <>
bool ctype<unsigned short>::do_is(mask m, char_type c) const {
  return (classify(c) & m) != 0;
}

template <>
const unsigned short* ctype<unsigned short>::do_is(const char_type* lo, const char_type* hi,
                                                   mask* vec) const {
  for (; lo < hi; ++lo, ++vec) *vec = classify(*lo);
  return hi;
}

template <>
const unsigned short* ctype<unsigned short>::do_scan_is(mask m, const char_type* lo,
                                                        const char_type* hi) const {
  while (lo < hi && (classify(*lo) & m) == 0) ++lo;
  return lo;
}

template <>
const unsigned short* ctype<unsigned short>::do_scan_not(mask m, const char_type* lo,
                                                         const char_type* hi) const {
  while (lo < hi && (classify(*lo) & m) != 0) ++lo;
  return lo;
}

template <>
unsigned short ctype<unsigned short>::do_toupper(char_type c) const {
  return toOtherCase(c, Lang::Platform::UCS_UPPER);
}

template <>
const unsigned short* ctype<unsigned short>::do_toupper(char_type* lo, const char_type* hi) const {
  for (; lo < hi; ++lo) *lo = do_toupper(*lo);
  return hi;
}

template <>
unsigned short ctype<unsigned short>::do_tolower(char_type c) const {
  return toOtherCase(c, Lang::Platform::UCS_LOWER);
}

template <>
const unsigned short* ctype<unsigned short>::do_tolower(char_type* lo, const char_type* hi) const {
  for (; lo < hi; ++lo) *lo = do_tolower(*lo);
  return hi;
}

// An 8-bit character widens by sign extension.
template <>
unsigned short ctype<unsigned short>::do_widen(char c) const {
  // Going through signed char gives the same unit whether plain char is signed or not: 0xE9
  // becomes -23 and then 0xFFE9.
  return static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(c)));
}

template <>
const char* ctype<unsigned short>::do_widen(const char* lo, const char* hi,
                                            char_type* dest) const {
  for (; lo < hi; ++lo, ++dest) *dest = do_widen(*lo);
  return hi;
}

template <>
char ctype<unsigned short>::do_narrow(char_type c, char dfault) const {
  // Not the reverse of do_widen above ASCII: 0xE9 widens to 0xFFE9, which narrows to dfault.
  return c < 0x80 ? static_cast<char>(c) : dfault;
}

template <>
const unsigned short* ctype<unsigned short>::do_narrow(const char_type* lo, const char_type* hi,
                                                       char dfault, char* to) const {
  for (; lo < hi; ++lo, ++to) *to = do_narrow(*lo, dfault);
  return hi;
}

// The library's numpunct constructor calls this. The locale argument has no name and no effect, so
// the punctuation is the same for whatever locale is passed.
template <>
void numpunct<unsigned short>::_M_initialize_numpunct(__c_locale) {
  if (!_M_data) {
    _M_data = new __numpunct_cache<unsigned short>;
  }
  _M_data->_M_grouping = "";
  _M_data->_M_grouping_size = 0;
  _M_data->_M_use_grouping = false;
  _M_data->_M_decimal_point = '.';
  _M_data->_M_thousands_sep = ',';
  for (size_t i = 0; i < __num_base::_S_oend; ++i) {
    _M_data->_M_atoms_out[i] = static_cast<unsigned char>(__num_base::_S_atoms_out[i]);
  }
  for (size_t i = 0; i < __num_base::_S_iend; ++i) {
    _M_data->_M_atoms_in[i] = static_cast<unsigned char>(__num_base::_S_atoms_in[i]);
  }
  _M_data->_M_truename = Lang::Platform::CHAR16_TRUE;
  _M_data->_M_truename_size = 4;
  _M_data->_M_falsename = Lang::Platform::CHAR16_FALSE;
  _M_data->_M_falsename_size = 5;
}

template <>
numpunct<unsigned short>::~numpunct() {
  delete _M_data;
}

}  // namespace std
