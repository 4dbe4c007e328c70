#pragma once
// Locales of the foundation's streams.
//
// Streams of 16-bit units need facets that the standard library only has
// for char and wchar_t: this file provides the character classification
// (std::ctype<unsigned short>, from the foundation's Unicode tables), the
// numeric punctuation (std::numpunct<unsigned short>, boolean names
// CHAR16_TRUE and CHAR16_FALSE) and the number formatting and parsing facets,
// gathered in char16Locale(). The 16-bit string streams use it.

#include <locale>

namespace Lang {

// The "C" locale; its std::ctype<char> lower-cases only A to Z.
extern const std::locale g_cLocale;

namespace Platform {

// Boolean names of the 16-bit numeric punctuation facet ("true", "false").
extern const unsigned short CHAR16_TRUE[5];
extern const unsigned short CHAR16_FALSE[6];

// The "C" locale plus the facets for 16-bit units; built once.
const std::locale& char16Locale();

}  // namespace Platform
}  // namespace Lang
