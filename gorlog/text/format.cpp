/*
 * Lets C-style variadic calls reach the formatting engine in three encodings. Each overload starts
 * its argument list, places a guard on it and passes it to formatArgs, which runs formatv into a
 * new string. The engine is instantiated here for these three combinations.
 */
#include "text/format.h"

#include <cstdarg>

#include "text/format_engine.h"

namespace Lang {
namespace {

// Ends the argument list however the engine leaves.
struct ArgListEnd {
  // A reference, so the list must be declared before the guard and outlive it.
  Private::VariableArgList& args;
  ~ArgListEnd() { va_end(args.m_list); }
};

// The shared body of the three overloads, once the arguments are started.
template <class Enc, class Unit>
Platform::BasicString<Enc> formatArgs(const Unit* text, Private::VariableArgList& args) {
  Platform::BasicString<Enc> result;
  Private::formatv<Enc, Unit, Private::VariableArgList>(result, text, args);
  return result;
}

}  // namespace

Platform::BasicString<Platform::Utf8> format(const char* text, ...) {
  Private::VariableArgList args;
  va_start(args.m_list, text);
  // Created only after va_start, because va_end needs a started list; it also runs when a bad %n
  // pointer throws.
  ArgListEnd end{args};
  return formatArgs<Platform::Utf8>(text, args);
}

Platform::BasicString<Platform::Utf16> format(const unsigned short* text, ...) {
  Private::VariableArgList args;
  va_start(args.m_list, text);
  ArgListEnd end{args};
  return formatArgs<Platform::Utf16>(text, args);
}

Platform::BasicString<Platform::Utf32> format(const wchar_t* text, ...) {
  Private::VariableArgList args;
  va_start(args.m_list, text);
  ArgListEnd end{args};
  return formatArgs<Platform::Utf32>(text, args);
}

namespace Private {

// The engine header declares these instantiations extern, so callers link against the ones here.
template void formatv<Platform::Utf8, char, VariableArgList>(Platform::BasicString<Platform::Utf8>&,
                                                             const char*, VariableArgList&);
template void formatv<Platform::Utf16, unsigned short, VariableArgList>(
    Platform::BasicString<Platform::Utf16>&, const unsigned short*, VariableArgList&);
template void formatv<Platform::Utf32, wchar_t, VariableArgList>(
    Platform::BasicString<Platform::Utf32>&, const wchar_t*, VariableArgList&);

}  // namespace Private
}  // namespace Lang
