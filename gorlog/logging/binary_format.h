#pragma once
// Binary records: the payload of each data record, unchanged and unframed;
// text records add nothing. Files get the extension "binlog".

#include "logging/formatter.h"

namespace Gorlog {

class BinaryFormat : public GorlogFormatter {
 public:
  // The record's own data buffer (not a copy); null for a text record.
  Rc::Pointer<ByteBuffer> formatBinary(const Rc::Pointer<GorlogItem>& item) override;
  // "binlog".
  BasicString<Utf8> getExtension() override;
  bool isBinary() override;
  // False: the payload alone.
  bool showsNumbers() override;
};

}  // namespace Gorlog
