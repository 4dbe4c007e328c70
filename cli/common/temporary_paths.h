// Paths a run makes for its own use and takes away again: partial downloads,
// copies and claim folders handed to the installer tool, paths made for it.
// The owner removes each on the ordinary road; a signal that ends the run
// from outside (SIGTERM, SIGINT, SIGHUP, SIGQUIT) removes every one still
// held, newest first, then takes the course it had before.
//
//   Utils::TemporaryPath part;
//   {
//     const Utils::EndingSignalsBlocked blocked;  // no signal between the two
//     fd = mkostemp(name);
//     part.hold(name, Utils::TemporaryPath::Kind::File);
//   }
//   ... write ...
//   rename(name, final); part.keep();              // or: part.remove();
#pragma once

#include <signal.h>

#include <string>

namespace Utils {

class TemporaryPath {
 public:
  enum class Kind {
    File,         // removed
    EmptyFile,    // removed while it is an empty regular file
    EmptyFolder,  // removed while it is empty (a folder filled since stays)
  };
  TemporaryPath() = default;
  ~TemporaryPath() { remove(); }
  TemporaryPath(TemporaryPath&& other) noexcept;
  TemporaryPath& operator=(TemporaryPath&& other) noexcept;
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;

  // Registers path (absolute) with the ending signals' handler: false when
  // it cannot be (too long, no room left), which the caller says.
  bool hold(const std::string& path, Kind kind);
  // Removes it now as its kind says and forgets it.
  void remove();
  // Forgets it; it stays (a download made final, a folder the tool filled).
  void keep();
  const std::string& path() const { return m_path; }
  explicit operator bool() const { return m_slot >= 0; }

 private:
  int m_slot = -1;
  std::string m_path;
  Kind m_kind = Kind::File;
};

// Holds back the ending signals while it lives: what is made inside is held
// before a signal can end the run without knowing it.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t m_before;
};

// A step that an ending signal runs first, before the paths go (a password
// prompt gives the terminal its echo back). It must be safe in a signal
// handler. nullptr clears it.
void setEndingStep(void (*step)());

}  // namespace Utils
