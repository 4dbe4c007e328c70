#pragma once
// Names of the engine's log files and the test that tells them from other
// files of a log folder.
//
//   LogFileName name{"app", localTime, "patch 2.1.0", session, true, 1, "log"};
//   name.text()  => "app_2024_3_5_7_8_9_Version_2.1.0_SessionId_<guid>_START_1.log"
//   isEngineLogFileName("node_2020_1_1_0_0_0_Version_1.log")  => true
//   isEngineLogFileName("other.log")                          => false
//
// The prefix and the version are pieces of one file name: "/", "\" and
// control characters become "_", and nothing else in them changes, so the
// file always lies directly in its folder. A name longer than a file name
// can be (255 bytes) loses the end of the version, then of the prefix.

#include <string>

#include "lang/string.h"
#include "logging/level.h"
#include "system/guid.h"
#include "system/time/date_time.h"

namespace Gorlog {

struct LogFileName {
  BasicString<Utf8> prefix;
  // Local wall-clock time of the switch (DateTime::toLocal()).
  System::Time::DateTime localTime;
  // The application version; its first "patch " is left out.
  BasicString<Utf8> version;
  // Left out when null.
  System::Guid session;
  bool start = false;
  // 0: no counter; n: "_n" before the extension.
  int counter = 0;
  BasicString<Utf8> extension;

  BasicString<Utf8> text() const;
};

// Whether name has the form <prefix>_<Y>_<M>_<D>_<h>_<m>_<s>_Version_<...>
// with the extension "log" or "binlog" (any prefix, the empty one too).
bool isEngineLogFileName(const std::string& name);

namespace Private {
// text with "/", "\" and control characters (below 0x20, and 0x7F) as "_".
BasicString<Utf8> fileNamePiece(const BasicString<Utf8>& text);
}  // namespace Private

}  // namespace Gorlog
