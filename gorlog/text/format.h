#pragma once
// printf-style formatting with the library's own engine, in three encodings:
//
//   Lang::format("%08x-%04x", 0x1234abcdu, 0xbeefu)   => "1234abcd-beef"
//   Lang::format(L"%5.1f|%-3s|", 2.25, "ab")           => L"  2.3|ab |"
//
// Directives: flags ' ' '#' '+' '-' '0', width (digits or '*'), precision
// ('.' then digits or '*'), sizes 'hh' 'h' 'l' 'w' 'll' 'L' 'j' 'z' 't', and
// the conversions d i u o x X p c s a A e E f F g G n %. A plain 'l' keeps
// integers at 32 bits; only 'll', 'L', 'j', 'z' and 't' select 64 bits.
// Unrecognised or unfinished directives are written as text, never an error.
// Widths and precisions above MAX_FIELD_UNITS (text/directive.h) are capped.

#include "lang/string.h"

namespace Lang {

// format()
// Returns a new string holding exactly the units written. Throws
// Lang::Exception "Invalid pointer for %n" when a '%n' pointer cannot be
// written (no partial text survives). A null format gives an empty string.
Platform::BasicString<Platform::Utf8> format(const char* format, ...);
Platform::BasicString<Platform::Utf16> format(const unsigned short* format, ...);
Platform::BasicString<Platform::Utf32> format(const wchar_t* format, ...);

}  // namespace Lang
