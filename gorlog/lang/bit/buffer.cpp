#include "lang/bit/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lang/bit/bit_field.h"
#include "lang/exception.h"

#define LANG_SOURCE_FILE "gorlog/lang/bit/buffer.cpp"

namespace Lang::Bit {

Buffer::Buffer() : m_storage(Rc::Heap<SharedBuffer>::create()) {}

Buffer::Buffer(const VoidPtr& data, unsigned int length, unsigned int offset, Buffer* parent) {
  // A view on no memory holds no bits, whatever length it was given.
  const unsigned int bits = data ? length : 0;
  unsigned char* start = data ? data.bytes() + offset / 8 : nullptr;
  m_storage = Rc::Heap<SharedBuffer>::create(start, bits, offset % 8, bits, false);
  if (parent != nullptr) m_parent = parent->selfLink();
}

Buffer::Buffer(const Buffer& other)
    : m_parent(other.m_parent),
      m_storage(other.m_storage),
      m_offset(other.m_offset),
      m_length(other.m_length) {}

Buffer& Buffer::operator=(const Buffer& other) {
  // A view cut from this very buffer (b = b.makeChild(0, 32)): the buffer
  // becomes that view, inside what this buffer's own parent holds, and is
  // never its own parent.
  const bool ownView = m_self && other.m_parent.get() == m_self.get();
  m_parent = ownView ? Rc::Pointer<Private::BufferLink>(m_parent) : other.m_parent;
  m_storage = other.m_storage;
  m_offset = other.m_offset;
  m_length = other.m_length;
  return *this;
}

Buffer::~Buffer() {
  if (m_self) m_self->m_target = nullptr;
}

Buffer Buffer::copy(const const_VoidPtr& data, unsigned int length, unsigned int offset) {
  length = std::min(length, MAX_LENGTH);
  if (length == 0 || !data) return Buffer();
  const std::size_t bytes = (static_cast<std::size_t>(length) + offset % 8 + 7) / 8;
  void* block = std::malloc(bytes);
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, data.bytes() + offset / 8, bytes);
  Buffer result(VoidPtr(block), length, offset % 8);
  // The storage now owns the block: it frees it and may grow it.
  result.m_storage->m_owned = 1;
  return result;
}

Buffer Buffer::makeChild(unsigned int position, unsigned int length) const {
  const unsigned int len = getLength();
  position = std::min(position, len);
  Buffer child(*this);
  child.m_parent = selfLink();
  child.m_offset = m_offset + position;
  child.m_length = std::min(length, len - position);
  return child;
}

void Buffer::swap(Buffer& other) {
  std::swap(m_parent, other.m_parent);
  std::swap(m_storage, other.m_storage);
  std::swap(m_offset, other.m_offset);
  std::swap(m_length, other.m_length);
  // A view swapped with the buffer it was cut from now lies inside the
  // other object, which holds that buffer's bits.
  if (m_self && m_parent.get() == m_self.get()) m_parent = other.selfLink();
  if (other.m_self && other.m_parent.get() == other.m_self.get()) other.m_parent = selfLink();
}

SharedBuffer& Buffer::store() const { return *m_storage.operator->(); }

unsigned int Buffer::getLength() const {
  const unsigned int stored = store().m_length;
  // An offset past the end of the storage leaves nothing to see.
  const unsigned int available = stored > m_offset ? stored - m_offset : 0;
  return (m_length == MAX_LENGTH || m_length > available) ? available : m_length;
}

unsigned int Buffer::getMaxLength() const {
  return m_offset < MAX_LENGTH ? MAX_LENGTH - m_offset : 0;
}

unsigned int Buffer::getOffset() const { return (store().m_bitOffset + m_offset) % 8; }

bool Buffer::setOffset(unsigned int offset) {
  if (offset > 0xFFFFFFE) return false;
  m_offset = offset;
  return true;
}

bool Buffer::isReadOnly() const { return store().m_readOnly; }

bool Buffer::isResizeable() const {
  const SharedBuffer& s = store();
  return s.m_owned && !s.m_readOnly;
}

unsigned char* Buffer::getBits() const {
  SharedBuffer& s = store();
  if (s.m_data == nullptr) return nullptr;
  return s.m_data + (static_cast<std::size_t>(s.m_bitOffset) + m_offset) / 8;
}

const unsigned char* Buffer::getReadBits() const { return getBits(); }

Buffer* Buffer::getParent() const { return m_parent ? m_parent->m_target : nullptr; }

Rc::Pointer<Private::BufferLink> Buffer::selfLink() const {
  if (!m_self) m_self = Rc::Heap<Private::BufferLink>::create(const_cast<Buffer*>(this));
  return m_self;
}

bool Buffer::chainHasCycle() const {
  // Two walkers, one twice as fast: they meet only on a cycle.
  const Buffer* slow = this;
  const Buffer* fast = this;
  for (;;) {
    for (int step = 0; step < 2; ++step) {
      if (fast == nullptr || fast->m_length == MAX_LENGTH) return false;
      fast = fast->getParent();
    }
    slow = slow->getParent();
    if (fast != nullptr && fast == slow) return true;
  }
}

bool Buffer::chainIntact() const {
  if (chainHasCycle()) return false;
  for (const Buffer* b = this; b != nullptr && b->m_length != MAX_LENGTH;) {
    if (b->m_parent && b->m_parent->m_target == nullptr) return false;
    b = b->getParent();
  }
  return true;
}

void Buffer::addChildBits(int change) {
  if (chainHasCycle()) return;
  for (Buffer* b = this; b != nullptr && b->m_length != MAX_LENGTH; b = b->getParent())
    b->m_length = static_cast<unsigned int>(static_cast<int>(b->m_length) + change);
}

bool Buffer::setLength(unsigned int n) {
  if (n > MAX_LENGTH) return false;
  const unsigned int len = getLength();
  if (m_length != MAX_LENGTH && !chainIntact()) return false;
  const int change = static_cast<int>(n) - static_cast<int>(len);
  const unsigned int at = m_offset + (n >= len ? len : n);
  if (!store().resize(at, change)) return false;
  if (m_length == MAX_LENGTH) return true;
  const unsigned int old = m_length;
  m_length = n;
  if (Buffer* parent = getParent()) parent->addChildBits(static_cast<int>(n - old));
  return true;
}

bool Buffer::resizeField(unsigned int position, unsigned int newSize, unsigned int oldSize) {
  const long long max = getMaxLength();
  const long long len = getLength();
  if (max < position || max - position < newSize) return false;
  if (oldSize == MAX_LENGTH) oldSize = newSize;

  long long q;
  long long d;
  if (position < len && static_cast<long long>(position) + oldSize <= len) {
    if (newSize == oldSize) return true;  // the field is already there
    q = position;
    d = static_cast<long long>(newSize) - oldSize;
  } else if (position < len) {
    // The old field runs past the end: it is taken to be the rest.
    q = len;
    d = static_cast<long long>(newSize) - (len - position);
  } else {
    // Past the end: the gap before the field is added as well.
    q = len;
    d = static_cast<long long>(newSize) + (position - len);
  }
  if (d < 0 && -d > len) return false;
  if (q + d + len >= max) return false;
  if (m_length != MAX_LENGTH && !chainIntact()) return false;

  // A shrinking tail field gives up the buffer's own last bits.
  const long long at = (q == len && d < 0) ? len + d : q;
  if (!store().resize(static_cast<unsigned int>(m_offset + at), static_cast<int>(d))) return false;
  if (m_length != MAX_LENGTH) {
    m_length = static_cast<unsigned int>(m_length + d);
    if (Buffer* parent = getParent()) parent->addChildBits(static_cast<int>(d));
  }
  return true;
}

bool Buffer::fillBits(unsigned int position, unsigned int count, bool value) const {
  if (isReadOnly()) {
    LANG_THROW(LANG_SOURCE_FILE, "fillBits",
               Exception("Attempted fill on read-only buffer", Exception::defaultLocation()));
  }
  const unsigned int len = getLength();
  if (position >= len) {
    LANG_THROW(LANG_SOURCE_FILE, "fillBits",
               OutOfRangeException("offset", position, Exception::defaultLocation()));
  }
  fill(getBits(), getOffset() + position, std::min(count, len - position), value);
  return true;
}

}  // namespace Lang::Bit
