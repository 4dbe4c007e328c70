#pragma once

// Lang::Bit::Buffer: a bit-addressed view on shared, reference-counted byte
// storage. Every position, length and count is a number of bits. Copies of
// a buffer share its storage, so a write through one is seen by all.
//
//   Lang::Bit::Buffer b;                                  // growable, empty
//   b.pack(static_cast<unsigned char>(0xAB), Buffer::END, 8, 0, Buffer::MAX_LENGTH);
//   unsigned char v;
//   b.unpack(v, 0, 8, 0);                                 // v == 0xAB
//
// A buffer's length either follows its storage (MAX_LENGTH) or is fixed, as
// for child views, whose length changes are passed on to the buffers that
// contain them. A child whose parent is gone keeps the storage alive but
// refuses to change its length.

#include "lang/bit/shared_buffer.h"
#include "lang/bit/void_ptr.h"
#include "lang/ostream.h"
#include "lang/string.h"
#include "rc/ref_count.h"

namespace Lang::Bit {

namespace Private {
// Lets a child view find out whether the buffer it was cut from still
// exists; the buffer clears the link when it is destroyed.
class BufferLink : public Rc::IRefCount {
 public:
  explicit BufferLink(Buffer* target) : m_target(target) {}
  virtual ~BufferLink() = default;
  Buffer* m_target;
};
}  // namespace Private

class Buffer {
 public:
  // Largest length; as a length, "reaches to the end of the storage"; as
  // an old field size, "the same size as the new field".
  static constexpr unsigned int MAX_LENGTH = 0xFFFFFFF;
  // As a position: the end of the buffer.
  static constexpr unsigned int END = 0xFFFFFFFF;

  // A growable buffer on new, empty storage.
  Buffer();
  // A view on outside memory: `length` bits from bit `offset` of `data`. The
  // memory is never moved or freed and must outlive every buffer on it;
  // the view grows only up to `length` bits.
  Buffer(const VoidPtr& data, unsigned int length, unsigned int offset,
         Buffer* parent = nullptr);
  Buffer(const Buffer& other);
  Buffer& operator=(const Buffer& other);
  ~Buffer();

  // Text forms. Hex: two upper-case digits a byte, high digit first
  // ("AB 0C"); Binary: one digit a bit in position order, bit 0 first, in
  // groups of eight ("11010101 0011"). Groups are separated by one space.
  enum Base : int { Hex = 0, Binary = 1 };

  // The buffer's text in the given form (any value but Binary gives Hex).
  // Group k of the hexadecimal form shows the 8 bits from bit 8k; in a
  // short last group the storage bits that follow the buffer's end are
  // shown as they are, those past the end of the storage as 0.
  Platform::BasicString<Platform::Utf8> toString(Base base) const;
  // Inserts the hexadecimal form when the stream's hex flag is set, the
  // binary form otherwise, as a string (width and fill apply).
  BasicOstream<char>& print(BasicOstream<char>& stream) const;
  // Reads a text of space-separated tokens into a new growable buffer, one
  // byte per token (an empty token gives 0). A first token of exactly 8
  // units selects binary tokens (first digit most significant), any other
  // length hexadecimal ones; only the low 8 bits of each number are kept.
  // A null or empty text gives an empty buffer. UTF-16 text is read as
  // its UTF-32 transcoding.
  static Buffer fromString(const char* text);
  static Buffer fromString(const wchar_t* text);
  static Buffer fromString(const unsigned short* text);

  // An owned, growable copy of the `length` bits that start `offset` bits
  // after `data`. A length of 0 gives a new empty buffer.
  static Buffer copy(const const_VoidPtr& data, unsigned int length, unsigned int offset);

  // A view of `length` bits from `position` of this buffer, on the same
  // storage, with a fixed length (cut at the end of this buffer). Its length
  // changes are added to this buffer's while this buffer exists.
  Buffer makeChild(unsigned int position, unsigned int length) const;

  // Exchanges parent, storage, offset and length.
  void swap(Buffer& other);

  unsigned int getLength() const;
  // MAX_LENGTH minus the storage position of bit 0.
  unsigned int getMaxLength() const;
  bool empty() const { return getLength() == 0; }
  // Where bit 0 lies in the byte that getBits() returns (0..7).
  unsigned int getOffset() const;
  // Moves bit 0 to storage position `offset`; false above 0xFFFFFFE.
  bool setOffset(unsigned int offset);
  bool isReadOnly() const;
  bool isResizeable() const;
  // The byte holding bit 0 (null while the storage has no bytes).
  unsigned char* getBits() const;
  const unsigned char* getReadBits() const;

  // The buffer this view was cut from; null when there is none or it is gone.
  Buffer* getParent() const;
  const Rc::Pointer<SharedBuffer>& getStorage() const { return m_storage; }

  // Makes the buffer n bits long, adding or removing bits at its end.
  bool setLength(unsigned int n);
  // Replaces the `oldSize`-bit field at `position` by one of `newSize`
  // bits, moving the bits that follow (oldSize MAX_LENGTH: the same size).
  // A field past the end also adds the gap before it.
  bool resizeField(unsigned int position, unsigned int newSize, unsigned int oldSize);
  // Adds `change` to the fixed length of this buffer and of the buffers up
  // the parent chain, stopping at the first one that follows its storage;
  // nothing on a chain that comes back on itself.
  void addChildBits(int change);
  // Sets `count` bits from `position` (cut at the end). Throws
  // Lang::Exception on a read-only buffer and Lang::OutOfRangeException
  // for a position at or past the end.
  bool fillBits(unsigned int position, unsigned int count, bool value) const;

  // Packing: writes a value as a field of `count` bits at `position` (END:
  // at the end), replacing `oldSize` bits there (0 inserts, MAX_LENGTH
  // overwrites the same size). Returns the bits written, 0 when refused.
  unsigned int pack(unsigned char value, unsigned int position, unsigned int count,
                    unsigned int flags, unsigned int oldSize);
  unsigned int pack(unsigned short value, unsigned int position, unsigned int count,
                    unsigned int flags, unsigned int oldSize);
  unsigned int pack(unsigned int value, unsigned int position, unsigned int count,
                    unsigned int flags, unsigned int oldSize);
  unsigned int pack(unsigned long long value, unsigned int position, unsigned int count,
                    unsigned int flags, unsigned int oldSize);
  // Floating-point bit patterns: count must be 32 (64).
  unsigned int pack(float value, unsigned int position, unsigned int count, unsigned int flags,
                    unsigned int oldSize);
  unsigned int pack(double value, unsigned int position, unsigned int count, unsigned int flags,
                    unsigned int oldSize);
  // Zero-terminated strings, terminator included; count END: the string's
  // size. A shorter count cuts the string, a longer one pads with zeros.
  unsigned int pack(const char* text, unsigned int position, unsigned int count,
                    unsigned int flags, unsigned int oldSize);
  unsigned int pack(const unsigned short* text, unsigned int position, unsigned int count,
                    unsigned int flags, unsigned int oldSize);
  unsigned int pack(const wchar_t* text, unsigned int position, unsigned int count,
                    unsigned int flags, unsigned int oldSize);
  // The first `count` bits (END: all) of another buffer.
  unsigned int pack(const Buffer& source, unsigned int position, unsigned int count,
                    unsigned int flags, unsigned int oldSize);

  // Unpacking: reads the field of `count` bits (cut at the end) at
  // `position`. Returns the bits read, 0 at or past the end.
  unsigned int unpack(unsigned char& target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  unsigned int unpack(unsigned short& target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  unsigned int unpack(unsigned int& target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  unsigned int unpack(unsigned long long& target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  // Count must be 32 (64); otherwise the target is left untouched.
  unsigned int unpack(float& target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  unsigned int unpack(double& target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  // Copies `count` bits into the array (no terminator added); with a null
  // array, measures the string at `position` including its zero unit.
  unsigned int unpack(char* target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  unsigned int unpack(unsigned short* target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  unsigned int unpack(wchar_t* target, unsigned int position, unsigned int count,
                      unsigned int flags) const;
  // The target becomes an owned copy of the bits read.
  unsigned int unpack(Buffer& target, unsigned int position, unsigned int count,
                      unsigned int flags) const;

 private:
  SharedBuffer& store() const;
  // False when a buffer whose length change must be passed up has lost
  // its parent, or when the chain comes back on itself.
  bool chainIntact() const;
  // Whether the parent chain, followed while lengths are fixed, is a cycle.
  bool chainHasCycle() const;
  Rc::Pointer<Private::BufferLink> selfLink() const;

  // resizeField for a field about to be packed; under BIT_MSB_FIRST units
  // wider than a byte, the buffer is also made to reach the end of the last
  // unit that the field touches, so that the whole unit lies in storage.
  bool prepareField(unsigned int position, unsigned int count, unsigned int oldSize,
                    unsigned int unitBits, unsigned int flags);
  template <class T>
  unsigned int packInteger(T value, unsigned int position, unsigned int count,
                           unsigned int flags, unsigned int oldSize);
  template <class T>
  unsigned int unpackInteger(T& target, unsigned int position, unsigned int count,
                             unsigned int flags) const;
  template <class U>
  unsigned int packString(const U* text, unsigned int position, unsigned int count,
                          unsigned int flags, unsigned int oldSize);
  template <class U>
  unsigned int unpackString(U* target, unsigned int position, unsigned int count,
                            unsigned int flags) const;

  Rc::Pointer<Private::BufferLink> m_parent;
  Rc::Pointer<SharedBuffer> m_storage;
  unsigned int m_offset = 0;
  unsigned int m_length = MAX_LENGTH;
  mutable Rc::Pointer<Private::BufferLink> m_self;
};

}  // namespace Lang::Bit
