// Replacing a stored file so that readers see the old contents or the new
// ones, never a partial or empty file.
//
//   const char* step = nullptr;
//   if (int error = Utils::replaceFile(path, path + ".temp", text, 0644, step))
//     log(std::string("Cannot ") + step + " " + path + ": " + std::strerror(error));
#pragma once

#include <sys/types.h>

#include <string>

namespace Utils {

// Writes content to tempPath (a stale file or link under that name is removed
// first; the new one is created exclusively and never through a link) with
// the given mode, checks every write, syncs, and renames it over target. The
// target is never removed first: on any failure it stays as it was and the
// temporary file is removed. Returns 0, or the errno of the failing step,
// whose name ("remove", "open", "write", "rename") is left in step.
int replaceFile(const std::string& target, const std::string& tempPath, const std::string& content, mode_t mode,
                const char*& step);

}  // namespace Utils
