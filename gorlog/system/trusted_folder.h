#pragma once
// Folders that no other user can redirect. A folder is opened by walking
// down from "/" one level at a time without following links, and every
// level, the folder itself included, must be owned by root or by the
// process's (effective) user and writable by no one else, or be sticky
// (as /tmp): then no other user can rename, replace or link any level
// between the check and the use. The descriptor stays valid for the
// folder wherever it is moved, so files made relative to it land in it.
//
//   const int dir = System::openTrustedFolder("/var/log/app", true);
//   openat(dir, "app.log", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
//
//   openTrustedFolder("/tmp/link-to-elsewhere", true)
//     => throws "log folder /tmp/link-to-elsewhere is refused: /tmp/link-to-elsewhere is a link"

#include <string>

namespace System {

// An O_PATH descriptor of folder (close-on-exec). A relative folder lies
// below the working directory; "." and ".." are taken as text. With create,
// missing levels are made with mode 0755 (less the umask). Throws a
// Lang::Exception naming the folder (as kind, "log folder" unless given)
// and the level that breaks the rule (a link, no folder, another owner,
// writable by others) or cannot be made.
int openTrustedFolder(const std::string& folder, bool create,
                      const std::string& kind = "log folder");

}  // namespace System
