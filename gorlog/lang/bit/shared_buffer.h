#pragma once

// Reference-counted byte storage under bit buffers. Storage bit i is bit
// (bitOffset + i) mod 8 of byte (bitOffset + i) / 8 of the block, bit 0 of a
// byte being its least significant bit. Owned blocks come from malloc and
// grow with realloc; outside memory is never reallocated or freed.
//
//   Rc::Pointer<SharedBuffer> s = Rc::Heap<SharedBuffer>::create();  // owned, empty
//   s->resize(0, 16);  // 16 cleared bits

#include "rc/ref_count.h"

namespace Lang::Bit {

class Buffer;

class SharedBuffer : public Rc::IRefCount {
 public:
  // An empty, owned, writable storage without bytes.
  SharedBuffer() = default;
  // Storage over `data`: `length` bits from bit `bitOffset` (0..7) of the
  // first byte, room for `capacity` bits; `owned` blocks must come from malloc.
  SharedBuffer(void* data, unsigned int length, unsigned int bitOffset, unsigned int capacity,
               bool owned);
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;
  // Frees the block when owned.
  virtual ~SharedBuffer();

  // Sets the length to n bits, reallocating an owned block to exactly the
  // bytes needed when the capacity is too small. False, with nothing
  // changed, above the largest length, for storage that cannot grow, or when
  // the allocation fails.
  bool doResize(unsigned int n);

  // Inserts (change > 0) or removes (change < 0) |change| bits at storage
  // position `position`, moving the bits that follow. Inserted bits keep
  // the values that were there; bits added past the old end are cleared.
  bool resize(unsigned int position, int change);

  unsigned char* getData() const { return m_data; }
  unsigned int getLength() const { return m_length; }
  unsigned int getBitOffset() const { return m_bitOffset; }
  unsigned int getCapacity() const { return m_capacity; }
  bool isOwned() const { return m_owned; }
  bool isReadOnly() const { return m_readOnly; }
  // Read-only storage refuses writes and growth.
  void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

 private:
  friend class Buffer;

  unsigned char* m_data = nullptr;
  unsigned int m_length : 28 = 0;
  unsigned int m_bitOffset : 3 = 0;
  unsigned int m_owned : 1 = 1;
  unsigned int m_capacity : 29 = 0;
  unsigned int m_readOnly : 1 = 0;
};

}  // namespace Lang::Bit
