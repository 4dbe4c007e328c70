#include "logging/item.h"

#include "system/process.h"
#include "system/threading/thread.h"

namespace Gorlog {

GorlogItem::GorlogItem(GorlogLevel level, const BasicString<Utf8>& message,
                       const BasicString<Utf8>& callerMethod, const BasicString<Utf8>& callerFile,
                       unsigned long long callerLine) {
  // The stamped texts start empty.
  reset(level, message, callerMethod, callerFile, callerLine);
}

GorlogItem::GorlogItem(const Rc::Pointer<ByteBuffer>& data, DataType dataType,
                       const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                       const BasicString<Utf8>& callerFile, unsigned long long callerLine)
    : GorlogItem(Data, message, callerMethod, callerFile, callerLine) {
  this->data = data;
  this->dataType = dataType;
}

GorlogItem::~GorlogItem() = default;

void GorlogItem::reset(GorlogLevel level, std::string_view message, std::string_view callerMethod,
                       std::string_view callerFile, unsigned long long callerLine,
                       bool sameThread) {
  sequence = 0;
  logSequence = 0;
  time = System::Time::DateTime::now();
  this->level = level;
  // clear() and append() reuse the buffers without the general replace.
  this->message.clear();
  this->message.append(message);
  className.clear();
  namespaceName.clear();
  // A thread's id stays while its process does; a child made by fork has
  // a process id and thread ids of its own.
  const std::int32_t pid = System::Process::getPid();
  if (!sameThread || pid != processId) {
    processId = pid;
    threadId = static_cast<std::uint32_t>(System::Threading::ThisThread::getId());
  }
  this->callerMethod.clear();
  this->callerMethod.append(callerMethod);
  this->callerFile.clear();
  this->callerFile.append(callerFile);
  this->callerLine = callerLine;
  data = Rc::Pointer<ByteBuffer>();
  dataType = NoType;
}

std::size_t GorlogItem::callerTextCapacity() const {
  return message.capacity() + callerMethod.capacity() + callerFile.capacity();
}

}  // namespace Gorlog
