#pragma once
// The output tables behind Lang::Atom::print, printDebug and format: one
// function per table index (Lang::Atom::getDispatchIndex) and encoding.

#include <array>

#include "lang/atom/atom.h"
#include "text/field_format.h"

namespace Lang {

template <class T>
using PrintFunction = BasicOstream<T>& (*)(BasicOstream<T>& stream, const Atom& atom, bool debug);
template <class E>
using FormatFunction = void (*)(const Text::BasicFieldFormat<E>& field, const Atom& atom);

extern const std::array<PrintFunction<char>, DISPATCH_KINDS> printDispatch8;
extern const std::array<PrintFunction<unsigned short>, DISPATCH_KINDS> printDispatch16;
extern const std::array<PrintFunction<wchar_t>, DISPATCH_KINDS> printDispatch32;
extern const std::array<FormatFunction<Platform::Utf8>, DISPATCH_KINDS> formatPrintDispatch8;
extern const std::array<FormatFunction<Platform::Utf16>, DISPATCH_KINDS> formatPrintDispatch16;
extern const std::array<FormatFunction<Platform::Utf32>, DISPATCH_KINDS> formatPrintDispatch32;

// The BitBuffer entries. print: with debug, "blob<", the length in bits
// (by the stream's integer settings) and ">: " first; then the buffer's
// hexadecimal text when the stream's hex flag is set, else its binary text.
BasicOstream<char>& print8BitBuffer(BasicOstream<char>& stream, const Atom& atom, bool debug);
BasicOstream<unsigned short>& print16BitBuffer(BasicOstream<unsigned short>& stream,
                                               const Atom& atom, bool debug);
BasicOstream<wchar_t>& print32BitBuffer(BasicOstream<wchar_t>& stream, const Atom& atom,
                                        bool debug);
// format: the plain print under the field's settings (manip ... unmanip).
void formatBitBuffer8(const Text::BasicFieldFormat<Platform::Utf8>& field, const Atom& atom);
void formatBitBuffer16(const Text::BasicFieldFormat<Platform::Utf16>& field, const Atom& atom);
void formatBitBuffer32(const Text::BasicFieldFormat<Platform::Utf32>& field, const Atom& atom);

}  // namespace Lang
