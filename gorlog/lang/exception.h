#pragma once
// The foundation's exceptions. Each carries a message, a source location
// ("<file>(<line>) : <function>") and a call-stack text. Throw sites use
// LANG_THROW, which attaches the location of the throw statement:
//
//   #define LANG_SOURCE_FILE "gorlog/system/file.cpp"
//   LANG_THROW(LANG_SOURCE_FILE, "open", Lang::Exception("File already open",
//                                              Lang::Exception::defaultLocation()));

#include <exception>
#include <locale>
#include <sstream>
#include <type_traits>
#include <typeinfo>

#include "lang/string.h"

// Builds "<fileAndLine><function>" in a buffer of 512 characters that belongs
// to the calling thread; the text stays valid until the thread's next call.
const char* toolsMakeSourceLocation(const char* fileAndLine, const char* function);

#define LANG_STRINGIFY_(x) #x
#define LANG_STRINGIFY(x) LANG_STRINGIFY_(x)
// Throws a copy of the exception with the location "file(line) : function";
// `file` must be a string literal.
#define LANG_THROW(file, function, ...)                                              \
  throw ::Lang::Private::throwHelper(                                                \
      (__VA_ARGS__),                                                                 \
      ::toolsMakeSourceLocation(file "(" LANG_STRINGIFY(__LINE__) ") : ", function))

namespace Lang {

class Exception : public std::exception {
 public:
  using String = Platform::BasicString<Platform::Utf8>;

  // Both texts copied; the call stack starts empty.
  Exception(const String& message, const String& location);
  // Wraps a standard exception: the message is e.what() (empty when null).
  Exception(const std::exception& e, const String& location);
  // Copies the three texts through the source's getters.
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  // The message (never the location).
  const char* what() const noexcept override;
  // Sets the message; an empty text stores "(null message)".
  virtual void what(const String& text);
  virtual const char* where() const noexcept;
  // Sets the location unchanged, empty or not.
  virtual void where(const String& text);
  virtual const char* callStack() const noexcept;
  // Sets the call stack; an empty text stores "(Unknown stack)".
  virtual void callStack(const String& text);

  // "Unknown Exception" and "Unknown Location", created on first use.
  static const String& defaultMessage();
  static const String& defaultLocation();

 private:
  String m_message;
  String m_location;
  String m_callStack;
};

// Dereference of an empty counted or shared pointer:
// "NULL <type name> pointer".
class NullPointerException : public Exception {
 public:
  NullPointerException(const std::type_info& type, const String& location);
  ~NullPointerException() override;
};

// A value outside its allowed range: "<name> (<value>) out of range" or,
// bounded, "<name> (<value>) out of range [<min>, <max>]".
class OutOfRangeException : public Exception {
 public:
  template <class T>
  OutOfRangeException(const String& name, const T& value, const String& location)
      : Exception(defaultMessage(), location) {
    std::ostringstream text;
    text.imbue(std::locale::classic());  // numbers alike in every locale
    text << name << " (" << printable(value) << ") out of range";
    what(String(text.str()));
  }

  template <class T>
  OutOfRangeException(const String& name, const T& value, const T& min, const T& max,
                      const String& location)
      : Exception(defaultMessage(), location) {
    std::ostringstream text;
    text.imbue(std::locale::classic());  // numbers alike in every locale
    text << name << " (" << printable(value) << ") out of range [" << printable(min) << ", "
         << printable(max) << "]";
    what(String(text.str()));
  }
  ~OutOfRangeException() override;

 private:
  // Enumerations and character-sized integers are written as numbers.
  template <class T>
  static auto printable(const T& value) {
    if constexpr (std::is_enum_v<T>) {
      return static_cast<long long>(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
      return static_cast<int>(value);
    } else {
      return value;
    }
  }
};

// A failed system call: "<message>: <text for the error number>". The
// location starts as "Unknown Location".
class ErrnoException : public Exception {
 public:
  ErrnoException(const String& message, int errnoValue);
  ~ErrnoException() override;

  // The text for an error number ("Unknown Errno : <n>" when unlisted).
  static String errnoText(int errnoValue);
};

namespace Private {

// Sets the exception's location (through the virtual setter) and returns
// the same exception, ready to be thrown as a copy.
template <class T>
const T& throwHelper(const T& exception, const char* location) {
  const_cast<T&>(exception).where(Exception::String(location));
  return exception;
}

}  // namespace Private

namespace Platform {
// Sets up exception translation for a new thread; nothing to do here.
void setExceptionTranslator();
}  // namespace Platform

}  // namespace Lang
