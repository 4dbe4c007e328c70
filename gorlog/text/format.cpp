#include "text/format.h"

#include <cstdarg>

#include "text/format_engine.h"

namespace Lang {
namespace {

constexpr std::size_t INITIAL_UNITS = 256;

// Ends the argument list however the engine leaves.
struct ArgListEnd {
  Private::VariableArgList& args;
  ~ArgListEnd() { va_end(args.m_list); }
};

}  // namespace

Platform::BasicString<Platform::Utf8> format(const char* text, ...) {
  Platform::BasicString<Platform::Utf8> result(INITIAL_UNITS, char(0));
  Private::VariableArgList args;
  va_start(args.m_list, text);
  ArgListEnd end{args};
  Private::formatv<Platform::Utf8, char, Private::VariableArgList>(result, text, args);
  return result;
}

Platform::BasicString<Platform::Utf16> format(const unsigned short* text, ...) {
  Platform::BasicString<Platform::Utf16> result(INITIAL_UNITS, static_cast<unsigned short>(0));
  Private::VariableArgList args;
  va_start(args.m_list, text);
  ArgListEnd end{args};
  Private::formatv<Platform::Utf16, unsigned short, Private::VariableArgList>(result, text, args);
  return result;
}

Platform::BasicString<Platform::Utf32> format(const wchar_t* text, ...) {
  Platform::BasicString<Platform::Utf32> result(INITIAL_UNITS, wchar_t(0));
  Private::VariableArgList args;
  va_start(args.m_list, text);
  ArgListEnd end{args};
  Private::formatv<Platform::Utf32, wchar_t, Private::VariableArgList>(result, text, args);
  return result;
}

namespace Private {

template void formatv<Platform::Utf8, char, VariableArgList>(Platform::BasicString<Platform::Utf8>&,
                                                             const char*, VariableArgList&);
template void formatv<Platform::Utf16, unsigned short, VariableArgList>(
    Platform::BasicString<Platform::Utf16>&, const unsigned short*, VariableArgList&);
template void formatv<Platform::Utf32, wchar_t, VariableArgList>(
    Platform::BasicString<Platform::Utf32>&, const wchar_t*, VariableArgList&);

}  // namespace Private
}  // namespace Lang
