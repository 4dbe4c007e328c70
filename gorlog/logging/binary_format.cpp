/*
 * Answers the formatter calls for binary output; formatting is no more than handing on the item's
 * data pointer.
 */
#include "logging/binary_format.h"

namespace Gorlog {

Rc::Pointer<ByteBuffer> BinaryFormat::formatBinary(const Rc::Pointer<GorlogItem>& item) {
  return item->data;
}

BasicString<Utf8> BinaryFormat::getExtension() { return "binlog"; }

bool BinaryFormat::isBinary() { return true; }

bool BinaryFormat::showsNumbers() { return !isExactly<BinaryFormat>(); }

}  // namespace Gorlog
