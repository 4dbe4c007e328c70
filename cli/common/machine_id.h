// Utils::UniqueMachineID: the text that identifies this workstation, six
// fields joined by ":": host name (before its first ".", upper-cased), a
// 6-character hash of the processor model, a 6-character hash of a disk
// volume identifier, the fixed serial and magic fields and "LINUX".
//
//   "BUILDHOST:K3Q8ZA:7TD20B:<serial>:<magic>:LINUX"
//
// It is key material (the token file's key is derived from it): never log or
// print it. The same machine gives the same text on every run.
#pragma once

#include <dirent.h>

#include <string>

namespace Utils {

class UniqueMachineID {
 public:
  UniqueMachineID() = default;
  ~UniqueMachineID() = default;

  // The identifier. A source that is absent (no processor description, no
  // volume folder) gives its specified field; one that exists but cannot be
  // read (an I/O error) would give a different identifier this once, so it is
  // an error: false with the reason, and get() throws std::runtime_error.
  static bool get(std::string& id, std::string& error);
  static std::string get();
  static std::string getUniqueMachineID();  // the same as get()
  static const char* getOS();               // "LINUX"

  static std::string getMachineName();
  static std::string getCpuString();     // "" when the processor description cannot be read
  static std::string getVolumeString();  // the volume fallback when no volume is found
  static std::string getSerialNumber();
  static std::string getMagicNumber();

  // Six alphabet characters from a 16-byte MD5 digest: the sum of its four
  // little-endian 32-bit words, 5 bits per character, shifting by 6.
  static std::string getAlpha6(const unsigned char* digest);

  // scandir filters over "/dev/disk/by-uuid/": keep an entry whose link
  // resolves to a path containing "/dev/sd", "/dev/dm" or "/dev/md".
  static int filterSd(const struct dirent* entry);
  static int filterDm(const struct dirent* entry);
  static int filterMd(const struct dirent* entry);
  // scandir order: the entries' resolved paths compared with strcoll.
  static int alphasort_resolved(const struct dirent** a, const struct dirent** b);
};

namespace MachineIdPrivate {

// The readers below a root folder ("/" for the machine itself), so tests can
// feed fixture trees: root + "proc/cpuinfo" and root + "dev/disk/by-uuid/".
// A source that exists but cannot be read sets *error (when given).
std::string cpuString(const std::string& root, std::string* error = nullptr);
std::string volumeString(const std::string& root, std::string* error = nullptr);
// Field 1 of a given host name.
std::string machineName(const std::string& hostName);

}  // namespace MachineIdPrivate

}  // namespace Utils
