/*
 * Builds the machine identifier from the host name, the processor description, the disk volume
 * links and fixed settings. UniqueMachineID::get runs the readers in turn and joins their results
 * only if none reported an error. The processor and volume readers tell an absent source, which
 * gives a fixed value, from one that failed, which sets the error text. Hashed fields go through
 * MD5 and then getAlpha6. Changing a label, a fallback, the device order or a hash step can change
 * the identifier of existing machines.
 */
#include "machine_id.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <vector>

#include <vorpak/deployment_settings.h>

namespace Utils {

namespace {

constexpr std::size_t HOST_NAME_BYTES = 255;
constexpr std::size_t CPUINFO_BYTES = 65535;
constexpr std::size_t PATH_BYTES = 4096;
// No leading slash, because it is appended to a root that already ends in one: "/" or a test's own
// folder.
const char* const BY_UUID_FOLDER = "dev/disk/by-uuid/";
const char* const DEVICE_KINDS[] = {"/dev/sd", "/dev/dm", "/dev/md"};

// Gives "" when the digest fails. The length is checked because getAlpha6 reads exactly 16 bytes.
std::string md5Alpha6(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16) return "";
  return UniqueMachineID::getAlpha6(digest);
}

// The entry's link below folder, resolved; "" when it cannot be resolved.
std::string resolve(const std::string& folder, const char* name) {
  const std::string path = folder + name;
  if (path.size() >= PATH_BYTES) return "";
  char resolved[PATH_MAX];
  // realpath needs the target to exist, so a dangling link also ends up as "".
  if (::realpath(path.c_str(), resolved) == nullptr) return "";
  return resolved;
}

bool keep(const std::string& folder, const struct dirent* entry, const char* kind) {
  const std::string resolved = resolve(folder, entry->d_name);
  return !resolved.empty() && resolved.find(kind) != std::string::npos;
}

// Errors that mean a source is not there (the same on every run), as against
// one that is there and failed this time.
bool isAbsent(int error) { return error == ENOENT || error == ENOTDIR || error == EACCES; }

const std::string& defaultByUuidFolder() {
  static const std::string folder = std::string("/") + BY_UUID_FOLDER;
  return folder;
}

// Field 1 of this machine's host name ("" when it cannot be read): 0, or the
// errno of gethostname.
int hostMachineName(std::string& name) {
  // The extra zeroed byte keeps the name terminated even if gethostname fills all 255 bytes
  // without a terminator.
  char host[HOST_NAME_BYTES + 1] = {};
  const int error = ::gethostname(host, HOST_NAME_BYTES) == 0 ? 0 : errno;
  if (error != 0) host[0] = '\0';
  name = MachineIdPrivate::machineName(host);
  return error;
}

}  // namespace

namespace MachineIdPrivate {

std::string machineName(const std::string& hostName) {
  std::string name = hostName.substr(0, hostName.find('.'));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string cpuString(const std::string& root, std::string* error) {
  const std::string path = root + "proc/cpuinfo";
  int fd = -1;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) {
    // A machine without the description gets the empty field on every run;
    // a description that is there but fails this once would change the key.
    if (!isAbsent(errno) && error != nullptr) *error = "cannot open " + path + ": " + std::strerror(errno);
    return "";
  }
  std::string text(CPUINFO_BYTES, '\0');
  ssize_t got = 0;
  while ((got = ::read(fd, text.data(), CPUINFO_BYTES)) < 0 && errno == EINTR) {
  }
  // Saved at once, since close may overwrite errno.
  const int readError = errno;
  ::close(fd);
  if (got < 0) {
    if (error != nullptr) *error = "cannot read " + path + ": " + std::strerror(readError);
    return "";
  }
  text.resize(static_cast<std::size_t>(got));
  // One read, as the description is ended at its first zero byte.
  text.resize(std::strlen(text.c_str()));

  // The label must match down to its tab and space, and a model name anywhere in the text wins
  // over a CPU part.
  static const std::string MODEL = "model name\t: ";
  static const std::string PART = "CPU part\t: ";
  std::size_t start = text.find(MODEL);
  if (start != std::string::npos) {
    start += MODEL.size();
  } else if ((start = text.find(PART)) != std::string::npos) {
    start += PART.size();
  } else {
    return Settings::MACHINE_CPU_FALLBACK;
  }
  const std::size_t end = text.find('\n', start);
  // A value with no line feed may have been cut off by the read limit, and hashing part of it
  // would give an unreliable field.
  if (end == std::string::npos) return Settings::MACHINE_CPU_FALLBACK;
  return md5Alpha6(text.substr(start, end - start));
}

std::string volumeString(const std::string& root, std::string* error) {
  static const std::regex UUID_NAME(
      "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}", std::regex::ECMAScript);
  const std::string folder = root + BY_UUID_FOLDER;

  struct dirent** list = nullptr;
  const int count = ::scandir(folder.c_str(), &list, nullptr, nullptr);
  if (count < 0) {
    // The fallback is returned on failure too, so only the error text tells a caller that the
    // listing failed.
    if (!isAbsent(errno) && error != nullptr) *error = "cannot list " + folder + ": " + std::strerror(errno);
    return Settings::MACHINE_VOLUME_FALLBACK;
  }
  struct Entry {
    std::string name;
    std::string resolved;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) {
    // Name and path are copied before the entry is freed, and each link is resolved once here
    // instead of at every comparison.
    entries.push_back({list[i]->d_name, resolve(folder, list[i]->d_name)});
    std::free(list[i]);
  }
  std::free(list);

  // Passes in order of preference: disk partitions, device-mapper volumes,
  // software RAID. Within a pass the device that sorts first wins, whatever
  // the folder's order, so the choice is stable across runs.
  for (const char* kind : DEVICE_KINDS) {
    std::vector<const Entry*> kept;
    for (const Entry& e : entries)
      if (!e.resolved.empty() && e.resolved.find(kind) != std::string::npos) kept.push_back(&e);
    // Text order, not numeric: in the C locale /dev/sda10 comes before /dev/sda2. Links to the
    // same device keep their listing order.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry* a, const Entry* b) {
      return std::strcoll(a->resolved.c_str(), b->resolved.c_str()) < 0;
    });
    // Short volume names such as ABCD-1234 are passed over. The hash is taken from the link's
    // name, with its letter case as found, not from the device path.
    for (const Entry* e : kept)
      if (std::regex_match(e->name, UUID_NAME)) return md5Alpha6(e->name);
  }
  return Settings::MACHINE_VOLUME_FALLBACK;
}

}  // namespace MachineIdPrivate

bool UniqueMachineID::get(std::string& id, std::string& error) {
  // The checks below take an empty error as success, so text left over from the caller must go
  // first. id is written only when every field was read.
  error.clear();
  std::string name;
  if (const int hostError = hostMachineName(name)) {
    error = std::string("cannot read the host name: ") + std::strerror(hostError);
    return false;
  }
  const std::string serial = getSerialNumber();
  const std::string magic = getMagicNumber();
  const std::string cpu = MachineIdPrivate::cpuString("/", &error);
  if (!error.empty()) return false;
  const std::string volume = MachineIdPrivate::volumeString("/", &error);
  if (!error.empty()) return false;
  const std::string os = getOS();
  id = name + ":" + cpu + ":" + volume + ":" + serial + ":" + magic + ":" + os;
  return true;
}

std::string UniqueMachineID::get() {
  std::string id, error;
  if (!get(id, error)) throw std::runtime_error("Cannot read the machine identifier: " + error);
  return id;
}

std::string UniqueMachineID::getUniqueMachineID() { return get(); }

const char* UniqueMachineID::getOS() { return "LINUX"; }

// Drops the error, so an unreadable host name gives "" here, where get() fails.
std::string UniqueMachineID::getMachineName() {
  std::string name;
  (void)hostMachineName(name);
  return name;
}

std::string UniqueMachineID::getCpuString() { return MachineIdPrivate::cpuString("/"); }

std::string UniqueMachineID::getVolumeString() { return MachineIdPrivate::volumeString("/"); }

std::string UniqueMachineID::getSerialNumber() { return Settings::MACHINE_SERIAL; }

std::string UniqueMachineID::getMagicNumber() { return Settings::MACHINE_MAGIC; }

std::string UniqueMachineID::getAlpha6(const unsigned char* digest) {
  std::uint32_t v = 0;
  for (int word = 0; word < 4; ++word) {
    const unsigned char* p = digest + 4 * word;
    v += static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  std::string out;
  // The index uses the low 5 bits but the shift drops 6, so one bit is skipped each time: v = 97
  // gives 97 % 32 = 1, then 97 >> 6 = 1, then zeros, the same indices as v = 65.
  for (int i = 0; i < 6; ++i) {
    out += Settings::MACHINE_ALPHABET[v % 32];
    v >>= 6;
  }
  return out;
}

int UniqueMachineID::filterSd(const struct dirent* entry) { return keep(defaultByUuidFolder(), entry, "/dev/sd"); }
int UniqueMachineID::filterDm(const struct dirent* entry) { return keep(defaultByUuidFolder(), entry, "/dev/dm"); }
int UniqueMachineID::filterMd(const struct dirent* entry) { return keep(defaultByUuidFolder(), entry, "/dev/md"); }

// An entry that does not resolve compares as an empty path. Both links are resolved anew at every
// comparison.
int UniqueMachineID::alphasort_resolved(const struct dirent** a, const struct dirent** b) {
  const std::string left = resolve(defaultByUuidFolder(), (*a)->d_name);
  const std::string right = resolve(defaultByUuidFolder(), (*b)->d_name);
  return std::strcoll(left.c_str(), right.c_str());
}

}  // namespace Utils
