/*
 * Carries an error's message, location and call stack as owned strings, and builds the message
 * texts of the more specific exceptions. Those classes first construct the base with default texts
 * and then replace the message through the what setter. Errno numbers are turned into text by a
 * table kept here, not by the C library. Source locations are joined in a per-thread buffer that
 * the next call on the same thread overwrites, so that text has to be copied before another
 * location is made.
 */
#include "lang/exception.h"

#include <cstring>
#include <string>

const char* toolsMakeSourceLocation(const char* fileAndLine, const char* function) {
  // One buffer per thread, so threads that throw at the same time never mix
  // their texts. Copies are bounded; the last character stays zero.
  thread_local char buffer[512];
  // Clearing the buffer gives the first strncat an empty string to append to and drops the text of
  // the previous call.
  std::memset(buffer, 0, sizeof buffer);
  std::strncat(buffer, fileAndLine, sizeof buffer - 1);
  // strncat writes a terminating zero beyond its count, hence the one character held back. A
  // fileAndLine of 500 characters leaves room for 11 of function; one of 511 or more leaves none.
  std::strncat(buffer, function, sizeof buffer - 1 - std::strlen(buffer));
  return buffer;
}

namespace Lang {

namespace {

struct ErrnoText {
  int number;
  const char* text;
};

// The numbers have gaps, so the table is searched by number and not indexed. Row order does not
// matter as long as no number appears twice; with a duplicate, the first row would win.
const ErrnoText ERRNO_TEXTS[] = {
    {0, "No Error"},
    {2, "No such file or directory. The specified file or directory does not exist or cannot be "
        "found. This message can occur whenever a specified file does not exist or a component "
        "of a path does not specify an existing directory."},
    {7, "Argument list too long."},
    {8, "Exec format error. An attempt was made to execute a file that is not executable or "
        "that has an invalid executable-file format."},
    {9, "Bad file number. There are two possible causes: 1) The specified file descriptor is not "
        "a valid value or does not refer to an open file. 2) An attempt was made to write to a "
        "file or device opened for read-only access."},
    {10, "No spawned processes."},
    {11, "No more processes. An attempt to create a new process failed because there are no "
         "more process slots, or there is not enough memory, or the maximum nesting level has "
         "been reached."},
    {12, "Not enough core. Not enough memory is available for the attempted operator. For "
         "example, this message can occur when insufficient memory is available to execute a "
         "child process, or when the allocation request in a _getcwd call cannot be satisfied."},
    {13, "Permission denied. The file's permission setting does not allow the specified access. "
         "This error signifies that an attempt was made to access a file (or, in some cases, a "
         "directory) in a way that is incompatible with the file's attributes. For example, the "
         "error can occur when an attempt is made to read from a file that is not open, to open "
         "an existing read-only file for writing, or to open a directory instead of a file. "
         "Under MS-DOS operating system versions 3.0 and later, EACCES may also indicate a "
         "locking or sharing violation. The error can also occur in an attempt to rename a file "
         "or directory or to remove an existing directory."},
    {17, "Files exist. An attempt has been made to create a file that already exists. For "
         "example, the _O_CREAT and _O_EXCL flags are specified in an _open call, but the named "
         "file already exists."},
    {18, "Cross-device link. An attempt was made to move a file to a different device (using the "
         "rename function)."},
    {22, "Invalid argument. An invalid value was given for one of the arguments to a function. "
         "For example, the value given for the origin when positioning a file pointer (by means "
         "of a call to fseek) is before the beginning of the file."},
    {24, "Too many open files. No more file descriptors are available, so no more files can be "
         "opened."},
    {28, "No space left on device. No more space for writing is available on the device (for "
         "example, when the disk is full)."},
    {33, "Math argument."},
    {34, "Result too large. An argument to a math function is too large, resulting in partial or "
         "total loss of significance in the result. This error can also occur in other functions "
         "when an argument is larger than expected (for example, when the buffer argument to "
         "_getcwd is longer than expected)."},
    {35, "Resource deadlock would occur. The argument to a math function is not in the domain of "
         "the function."},
    {84, "Illegal sequence of bytes (for example, in an MBCS string)."},
};

}  // namespace

// The message is stored as given. An empty one stays empty here, whereas the what setter would
// replace it.
Exception::Exception(const String& message, const String& location)
    : m_message(message), m_location(location) {}

// Keeps only the text of e, not its type. A null what() becomes an empty message, so no string is
// built from a null pointer.
Exception::Exception(const std::exception& e, const String& location)
    : m_message(e.what() != nullptr ? e.what() : ""), m_location(location) {}

// Reads other through its accessors. As what() is virtual, an override in a derived class supplies
// the text, which keeps its message even when the object is copied as a plain Exception. Each
// string is rebuilt from a zero-terminated pointer, so anything behind an embedded zero is lost.
Exception::Exception(const Exception& other)
    : std::exception(other),
      m_message(other.what()),
      m_location(other.where()),
      m_callStack(other.callStack()) {}

Exception& Exception::operator=(const Exception& other) {
  if (this != &other) {
    // All three copies are made before the first member changes. If one of them runs out of
    // memory, the exception leaves this object with its old, matching texts.
    String message(other.what());
    String location(other.where());
    String callStack(other.callStack());
    m_message.swap(message);
    m_location.swap(location);
    m_callStack.swap(callStack);
  }
  return *this;
}

Exception::~Exception() = default;

// The pointer refers to the member string, so it is good only until the message is set again,
// assigned over or destroyed.
const char* Exception::what() const noexcept { return m_message.c_str(); }

// An empty text is replaced by a visible placeholder, so a message set this way is never blank.
// The call stack setter does the same, but the location setter stores an empty text unchanged.
void Exception::what(const String& text) { m_message = text.empty() ? String("(null message)") : text; }

const char* Exception::where() const noexcept { return m_location.c_str(); }

void Exception::where(const String& text) { m_location = text; }

const char* Exception::callStack() const noexcept { return m_callStack.c_str(); }

void Exception::callStack(const String& text) {
  m_callStack = text.empty() ? String("(Unknown stack)") : text;
}

// The text is a local static, built on the first call and in a thread-safe way. Exceptions
// constructed during the start-up of other source files can therefore use it, which a
// namespace-level string would not guarantee.
const Exception::String& Exception::defaultMessage() {
  static const String text("Unknown Exception");
  return text;
}

const Exception::String& Exception::defaultLocation() {
  static const String text("Unknown Location");
  return text;
}

NullPointerException::NullPointerException(const std::type_info& type, const String& location)
    : Exception(defaultMessage(), location) {
  // typeName gives the name as the compiler encodes it, so for wchar_t under the Itanium ABI the
  // message reads "NULL w pointer".
  what(String("NULL ") + Platform::Private::typeName(type) + " pointer");
}

NullPointerException::~NullPointerException() = default;

OutOfRangeException::~OutOfRangeException() = default;

// Takes the number as an argument and never reads errno itself, so the caller has to save it
// before other calls change it. For "open" and 24 the message starts "open: Too many open files."
ErrnoException::ErrnoException(const String& message, int errnoValue)
    : Exception(defaultMessage(), defaultLocation()) {
  what(message + ": " + errnoText(errnoValue));
}

ErrnoException::~ErrnoException() = default;

Exception::String ErrnoException::errnoText(int errnoValue) {
  for (const ErrnoText& entry : ERRNO_TEXTS) {
    if (entry.number == errnoValue) {
      return String(entry.text);
    }
  }
  // A number without a row still appears in the message: 1 gives "Unknown Errno : 1".
  return String("Unknown Errno : " + std::to_string(errnoValue));
}

namespace Platform {
void setExceptionTranslator() {}
}  // namespace Platform

}  // namespace Lang
