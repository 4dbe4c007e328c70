#include "logging/item.h"

#include "system/process.h"
#include "system/threading/thread.h"

namespace Gorlog {

GorlogItem::GorlogItem(GorlogLevel level, const BasicString<Utf8>& message,
                       const BasicString<Utf8>& callerMethod, const BasicString<Utf8>& callerFile,
                       unsigned long long callerLine)
    : time(System::Time::DateTime::now()),
      level(level),
      message(message),
      processId(System::Process::getPid()),
      threadId(static_cast<std::uint32_t>(System::Threading::ThisThread::getId())),
      callerMethod(callerMethod),
      callerFile(callerFile),
      callerLine(callerLine) {}

GorlogItem::GorlogItem(const Rc::Pointer<ByteBuffer>& data, DataType dataType,
                       const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                       const BasicString<Utf8>& callerFile, unsigned long long callerLine)
    : GorlogItem(Data, message, callerMethod, callerFile, callerLine) {
  this->data = data;
  this->dataType = dataType;
}

GorlogItem::~GorlogItem() = default;

}  // namespace Gorlog
