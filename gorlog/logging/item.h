#pragma once
// One log record: what a logger knows about one call when it is made.
//
//   Rc::Pointer<GorlogItem> item =
//       Rc::Heap<GorlogItem>::create(Warn, "disk low", "main", "app.js", 12);
//
// A record is built by a logger, stamped by it (logger name, identity,
// logSequence) and by the router (sequence), and is read-only from the
// moment a sink sees it. A logger fills one record of its thread again for
// each call, unless a sink kept a reference to the last one; asynchronous
// sinks queue a copy, and their writer hands the sink a record of its own.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lang/bit/basic_shared_buffer.h"
#include "lang/string.h"
#include "logging/level.h"
#include "rc/ref_count.h"
#include "system/time/date_time.h"

namespace Gorlog {

using ByteBuffer = Lang::Containers::BasicSharedBuffer<unsigned char>;

class GorlogItem : public Rc::IRefCount {
 public:
  // A text record: time, process and thread taken now; both sequence
  // numbers 0; the stamped texts empty; no data.
  GorlogItem(GorlogLevel level, const BasicString<Utf8>& message,
             const BasicString<Utf8>& callerMethod, const BasicString<Utf8>& callerFile,
             unsigned long long callerLine);
  // A data record of level Data sharing (not copying) the buffer; a null
  // buffer leaves data null while dataType keeps the given type.
  GorlogItem(const Rc::Pointer<ByteBuffer>& data, DataType dataType,
             const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
             const BasicString<Utf8>& callerFile, unsigned long long callerLine);
  ~GorlogItem();

  // Makes this a new text record, as the first constructor does, keeping
  // the buffers of its texts; the six stamped texts and stampId stay as
  // they are (the logger that logs the record stamps it again). A record
  // made on this thread (sameThread) keeps its thread id while the process
  // is the one that made it.
  void reset(GorlogLevel level, std::string_view message, std::string_view callerMethod,
             std::string_view callerFile, unsigned long long callerLine,
             bool sameThread = false);
  // The bytes held by the texts each call brings (message, caller method
  // and file); the stamped ones are the process's and the logger's own.
  std::size_t callerTextCapacity() const;

  long long sequence = 0;
  long long logSequence = 0;
  System::Time::DateTime time;
  GorlogLevel level;
  BasicString<Utf8> message;
  BasicString<Utf8> hostName;
  BasicString<Utf8> userName;
  BasicString<Utf8> appName;
  BasicString<Utf8> appVersion;
  BasicString<Utf8> loggerName;
  BasicString<Utf8> className;
  BasicString<Utf8> namespaceName;
  BasicString<Utf8> processName;
  std::int32_t processId;
  std::uint32_t threadId;
  BasicString<Utf8> callerMethod;
  BasicString<Utf8> callerFile;
  unsigned long long callerLine;
  Rc::Pointer<ByteBuffer> data;
  DataType dataType = NoType;
  // Which stamp the stamped texts (host, user, application, version,
  // logger, process) hold: a number a logger never gives to other texts,
  // or 0 when unknown. Lets a logger that stamps its own record again, and
  // a queue that copies records one after another, skip texts that are
  // already in place.
  std::uint64_t stampId = 0;
  // (A field added here goes into the asynchronous queue's copy too.)
};

}  // namespace Gorlog
