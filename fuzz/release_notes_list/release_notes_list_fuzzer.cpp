// The gateway's answer listing the release-notes files of a release, and the
// checks on each listed name before it becomes a path. Nothing here reaches
// the network or the disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "web/download_support.h"
#include "web/tamb_web_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<Tamb::WebClientPrivate::NoteEntry> entries;
  std::string error;
  if (Tamb::WebClientPrivate::readNotesList(*Tamb::cTambWebClient::getInstance(), text, "release", entries,
                                            error) != 0)
    return 0;
  for (const Tamb::WebClientPrivate::NoteEntry& entry : entries) {
    const std::string name = Tamb::WebClientPrivate::usableFileName(entry.key);
    if (!name.empty() && (name == "." || name == ".." || name.find('/') != std::string::npos)) __builtin_trap();
  }
  return 0;
}
