/*
 * Checks how Buffer views share, resize and release the storage beneath them. Copies and children
 * see the same bits, while a length change made in a child is passed up through its parents until
 * a buffer that follows the storage's own length is reached. Parents are tracked as objects, so
 * the tests also destroy, reassign and swap them to show when the link survives, moves or is cut.
 * Resizing that cannot be done returns false and leaves the bits alone, whereas a bad fillBits
 * throws. The last test drives SharedBuffer directly, below the views.
 */
#include "lang/bit/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lang/bit/buffer_test_support.h"
#include "lang/exception.h"

namespace {

using Lang::Bit::Buffer;
using Lang::Bit::SharedBuffer;

using BitTest::bitsOf;
using BitTest::bufferOf;

TEST(BufferTest, NewBufferIsEmptyAndGrowable) {
  const Buffer b;
  EXPECT_EQ(b.getLength(), 0u);
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b.isResizeable());
  EXPECT_FALSE(b.isReadOnly());
  EXPECT_EQ(b.getOffset(), 0u);
  // This is 2^28 - 1, the room of a view at offset 0; a larger offset reduces it.
  EXPECT_EQ(b.getMaxLength(), 268435455u);
  EXPECT_EQ(b.getParent(), nullptr);
}

// One call of resizeField(position, newSize, oldSize) with the bits before and after. For a
// refused call, after repeats before.
struct ResizeCase {
  const char* name;
  std::string before;
  unsigned int position, newSize, oldSize;
  bool ok;
  std::string after;
};

TEST(BufferTest, ResizeField) {
  const std::string b8 = "10110011";
  const std::string b16 = "1011001111100001";
  // An old size reaching past the end is cut to the bits present: at position 12 of 16, 8 counts
  // as 4. A field with bits behind it shrinks from its front, one at the tail from its back. Bits
  // opened in the middle are not cleared but keep what stood there: inserting 3 at position 4 of
  // 1011 0011 gives 1011 001 0011. Bits added at the end are cleared.
  const ResizeCase cases[] = {
      {"same size inside changes nothing", b16, 4, 8, 8, true, b16},
      {"same size by MAX_LENGTH", b16, 4, 8, Buffer::MAX_LENGTH, true, b16},
      {"past the end adds the cleared gap", b8, 20, 4, Buffer::MAX_LENGTH, true,
       b8 + std::string(16, '0')},
      {"shrinking drops the field's first bits", b16, 0, 4, 8, true, b16.substr(4)},
      {"inserting keeps the old bits at the insertion point", b8, 0, 8, 0, true, b8 + b8},
      {"insert in the middle", b8, 4, 3, 0, true, "1011" "001" "0011"},
      {"grow a field in the middle", b8, 2, 4, 2, true, "10" "11" "11" "0011"},
      {"tail field shrinks: own last bits go", b16, 12, 2, 8, true, b16.substr(0, 14)},
      {"tail field grows", b8, 6, 4, 8, true, b8 + "00"},
      {"field longer than the room", b8, 0, Buffer::MAX_LENGTH, 0, false, b8},
      {"position past the room", b8, Buffer::MAX_LENGTH + 1, 1, 0, false, b8},
      {"cannot grow past half the room at the end", b8, 8, Buffer::MAX_LENGTH - 16, 0, false, b8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer for each case, so no case depends on the one before.
    Buffer b = bufferOf(c.before);
    EXPECT_EQ(b.resizeField(c.position, c.newSize, c.oldSize), c.ok);
    EXPECT_EQ(bitsOf(b), c.after);
  }
}

TEST(BufferTest, SetLengthAddsClearedBitsAndRemovesTailBits) {
  Buffer b = bufferOf("1111111111");
  EXPECT_TRUE(b.setLength(4));
  EXPECT_EQ(bitsOf(b), "1111");
  EXPECT_TRUE(b.setLength(0));
  EXPECT_TRUE(b.empty());
  // The ten ones written earlier must not show up again when the length grows back.
  EXPECT_TRUE(b.setLength(16));
  EXPECT_EQ(bitsOf(b), std::string(16, '0'));
  // A refused length leaves the current one in place.
  EXPECT_FALSE(b.setLength(Buffer::MAX_LENGTH + 1));
  EXPECT_EQ(b.getLength(), 16u);
}

TEST(BufferTest, SetOffset) {
  Buffer b = bufferOf("0000111100001111");
  EXPECT_FALSE(b.setOffset(0xFFFFFFF));
  // The offset counts from the start of the storage, not from the current offset: the later call
  // replaces 4 instead of adding to it.
  EXPECT_TRUE(b.setOffset(4));
  EXPECT_EQ(b.getLength(), 12u);
  EXPECT_EQ(b.getOffset(), 4u);
  EXPECT_EQ(bitsOf(b), "111100001111");
  EXPECT_TRUE(b.setOffset(0xFFFFFFE));
  EXPECT_EQ(b.getLength(), 0u);
  EXPECT_EQ(b.getMaxLength(), 1u);

  // An offset past the end of the storage sees nothing and, when it grows,
  // the gap is cleared instead of showing stale bytes.
  Buffer c = bufferOf("1111");
  // Both buffers share one storage, so growth through past is visible in c: offset 20 plus 4 bits
  // gives 24 in all.
  Buffer past = c;
  ASSERT_TRUE(past.setOffset(20));
  EXPECT_TRUE(past.empty());
  EXPECT_THROW(past.fillBits(0, 1, true), Lang::OutOfRangeException);
  EXPECT_TRUE(past.setLength(4));
  EXPECT_EQ(bitsOf(c), "1111" + std::string(20, '0'));
}

TEST(BufferTest, FillBitsIsSharedAndChecked) {
  Buffer a = bufferOf(std::string(12, '0'));
  // Being const protects the view, not the shared bits, so filling through it changes a as well.
  const Buffer copy = a;
  EXPECT_TRUE(copy.fillBits(3, 100, true));  // cut at the end
  EXPECT_EQ(bitsOf(a), "000111111111");

  try {
    // A count running over the end is cut, but a start at the end throws, since position 12 of 12
    // bits holds nothing.
    a.fillBits(12, 1, true);
    FAIL() << "no exception";
  } catch (const Lang::OutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "offset (12) out of range");
    EXPECT_NE(std::string(e.where()).find(") : fillBits"), std::string::npos);
  }

  a.getStorage()->setReadOnly(true);
  EXPECT_TRUE(a.isReadOnly());
  EXPECT_FALSE(a.isResizeable());
  try {
    // The position is valid here, so the read-only state must be what raises the error; an
    // out-of-range exception counts as a failure.
    a.fillBits(0, 1, false);
    FAIL() << "no exception";
  } catch (const Lang::OutOfRangeException&) {
    FAIL() << "wrong exception";
  } catch (const Lang::Exception& e) {
    EXPECT_STREQ(e.what(), "Attempted fill on read-only buffer");
    EXPECT_NE(std::string(e.where()).find(") : fillBits"), std::string::npos);
  }
  // Resizing read-only storage reports false where filling throws.
  EXPECT_FALSE(a.setLength(40));
  EXPECT_EQ(bitsOf(a), "000111111111");
}

TEST(BufferTest, ViewOnOutsideMemoryNeverGrowsOrFrees) {
  // Exactly two bytes on the heap: the sanitizer build catches any access past them.
  auto memory = std::make_unique<unsigned char[]>(2);
  memory[0] = 0x5A;
  memory[1] = 0xC3;
  {
    // The view ends before the memory is checked, so a view that freed the block would be caught
    // by the reads below.
    Buffer view(memory.get(), 16, 0);
    EXPECT_EQ(view.getLength(), 16u);
    EXPECT_FALSE(view.isResizeable());
    EXPECT_FALSE(view.setLength(24));
    EXPECT_EQ(view.getLength(), 16u);
    EXPECT_FALSE(view.resizeField(16, 8, 0));
    // Shrinking is allowed, as it needs no new memory.
    EXPECT_TRUE(view.setLength(8));
    EXPECT_EQ(view.getLength(), 8u);
  }
  EXPECT_EQ(memory[0], 0x5A);
  EXPECT_EQ(memory[1], 0xC3);

  // A view starting at bit 11 of the memory.
  Buffer tail(memory.get(), 5, 11);
  EXPECT_EQ(tail.getOffset(), 3u);
  EXPECT_EQ(bitsOf(tail), "00011");  // bits 3..7 of 0xC3
  tail.fillBits(0, 5, true);
  // 0xC3 with bits 3 to 7 set is 0xFB; bits 0 to 2, before the view, keep their values.
  EXPECT_EQ(memory[1], 0xFB);
  EXPECT_EQ(memory[0], 0x5A);

  // A null block gives an empty view whatever length is claimed.
  const Buffer none(nullptr, 64, 0);
  EXPECT_TRUE(none.empty());
}

TEST(BufferTest, CopyOwnsItsBits) {
  unsigned char memory[] = {0xA5, 0x3C, 0xFF};
  // The start bit is kept as the offset, so the bits need not be shifted to a byte boundary.
  Buffer b = Buffer::copy(memory, 12, 3);
  EXPECT_EQ(b.getLength(), 12u);
  EXPECT_EQ(b.getOffset(), 3u);
  EXPECT_TRUE(b.isResizeable());
  EXPECT_EQ(bitsOf(b), "001010011110");  // bits 3..14 of A5 3C
  // Clearing the copy must not reach the caller's array.
  b.fillBits(0, 12, false);
  EXPECT_EQ(memory[0], 0xA5);
  EXPECT_TRUE(b.setLength(40));  // owned storage grows
  EXPECT_EQ(bitsOf(b), std::string(40, '0'));

  const Buffer empty = Buffer::copy(memory, 0, 5);
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.isResizeable());
  // A null source gives an empty buffer, even with a length of 16.
  EXPECT_TRUE(Buffer::copy(nullptr, 16, 0).empty());
}

TEST(BufferTest, SwapExchangesViews) {
  Buffer a = bufferOf("1100");
  Buffer b = bufferOf("101");
  a.swap(b);
  EXPECT_EQ(bitsOf(a), "101");
  EXPECT_EQ(bitsOf(b), "1100");
}

TEST(BufferTest, ChildLengthChangesRunUpToTheFirstFollowingBuffer) {
  Buffer root = bufferOf("1111000011110000" "1010101010101010");
  Buffer middle = root.makeChild(0, 24);
  Buffer child = middle.makeChild(8, 8);
  EXPECT_EQ(child.getParent(), &middle);
  EXPECT_EQ(middle.getParent(), &root);
  EXPECT_EQ(bitsOf(child), "11110000");

  // The 8 new bits are counted in child, in middle and in the storage: 8, 24 and 32 become 16, 32
  // and 40.
  ASSERT_TRUE(child.resizeField(0, 8, 0));  // insert 8 bits
  EXPECT_EQ(child.getLength(), 16u);
  EXPECT_EQ(middle.getLength(), 32u);
  EXPECT_EQ(root.getLength(), 40u);  // follows the storage
  EXPECT_EQ(bitsOf(child), "1111000011110000");

  ASSERT_TRUE(child.setLength(4));  // removes 12 bits
  EXPECT_EQ(child.getLength(), 4u);
  EXPECT_EQ(middle.getLength(), 20u);
  EXPECT_EQ(root.getLength(), 28u);
  EXPECT_EQ(bitsOf(root), "11110000" "1111" "1010101010101010");

  // A shrinking tail field of a child removes the child's own last bits,
  // not the bits that follow it in the storage.
  Buffer shared = bufferOf("1111000011110011" "10101010");
  Buffer head = shared.makeChild(0, 16);
  // The field has 4 bits left in head, so 2 are removed, from the end of head. The 8 bits behind
  // head move down whole.
  ASSERT_TRUE(head.resizeField(12, 2, 8));
  EXPECT_EQ(bitsOf(head), "11110000111100");
  EXPECT_EQ(bitsOf(shared), "11110000111100" "10101010");

  // A child view is cut at the end of what it was cut from.
  EXPECT_EQ(root.makeChild(20, 100).getLength(), 8u);
  // A start past the end gives an empty child, not an error.
  EXPECT_EQ(root.makeChild(100, 4).getLength(), 0u);
}

TEST(BufferTest, ChildOutlivingItsParentKeepsStorageButRefusesResizing) {
  Buffer root = bufferOf("1111000011110000");
  // The parent lives on the heap so that it can be destroyed while its child is still in use.
  std::unique_ptr<Buffer> parent = std::make_unique<Buffer>(root.makeChild(0, 16));
  Buffer child = parent->makeChild(4, 8);
  root = Buffer();  // only the views hold the storage now
  parent.reset();
  EXPECT_EQ(child.getParent(), nullptr);
  EXPECT_EQ(bitsOf(child), "00001111");
  EXPECT_TRUE(child.fillBits(0, 2, true));
  EXPECT_EQ(bitsOf(child), "11001111");
  // The bits stay reachable and writable, but without a parent there is no one to pass a length
  // change to, so resizing is refused.
  EXPECT_FALSE(child.setLength(12));
  EXPECT_FALSE(child.resizeField(0, 4, 0));
  EXPECT_EQ(child.getLength(), 8u);
}

TEST(BufferTest, BufferAssignedFromItsOwnViewIsNeverItsOwnParent) {
  // A growable buffer takes its view's bits and follows no parent.
  Buffer alone = bufferOf("11110000" "10101010");
  // The temporary view names alone as its parent; taking that link over unchanged would make alone
  // its own parent.
  alone = alone.makeChild(4, 8);
  EXPECT_EQ(alone.getParent(), nullptr);
  EXPECT_EQ(bitsOf(alone), "00001010");
  EXPECT_TRUE(alone.setLength(4));
  EXPECT_EQ(bitsOf(alone), "0000");
  EXPECT_EQ(alone.pack(static_cast<unsigned char>(1), Buffer::END, 1, 0, 0), 1u);

  // A view of a view keeps passing its length changes up to its root.
  Buffer root = bufferOf("11110000" "10101010");
  Buffer middle = root.makeChild(0, 16);
  // The temporary's parent is middle itself, so the link to root has to be kept instead. Growing
  // from 8 to 12 bits then adds 4 to root's 16.
  middle = middle.makeChild(0, 8);
  EXPECT_EQ(middle.getParent(), &root);
  EXPECT_EQ(bitsOf(middle), "11110000");
  ASSERT_TRUE(middle.setLength(12));
  EXPECT_EQ(root.getLength(), 20u);

  // Swapped with its own view, a buffer lies inside the other object.
  Buffer outer = bufferOf("1100");
  Buffer inner = outer.makeChild(0, 2);
  // The view's content now sits in outer and the whole buffer in inner, so the parent link must
  // name inner.
  outer.swap(inner);
  EXPECT_EQ(outer.getParent(), &inner);
  EXPECT_EQ(inner.getParent(), nullptr);
  ASSERT_TRUE(outer.setLength(3));
  EXPECT_EQ(bitsOf(inner), "11000");
}

TEST(BufferTest, ParentChainThatComesBackOnItselfIsRefused) {
  Buffer a = bufferOf("11110000");
  Buffer b = a.makeChild(0, 8);
  // A parent link names an object, and a keeps its identity through the assignment, so b still
  // lies in a. Each length change must notice the circle before altering anything, or walking up
  // the parents would never end.
  a = b.makeChild(0, 4);  // a lies in b, which lies in a
  EXPECT_EQ(a.getParent(), &b);
  EXPECT_EQ(b.getParent(), &a);
  EXPECT_FALSE(a.setLength(6));
  EXPECT_FALSE(b.resizeField(0, 4, 0));
  EXPECT_EQ(a.pack(static_cast<unsigned char>(1), Buffer::END, 1, 0, 0), 0u);
  b.addChildBits(1);  // returns, changing nothing
  EXPECT_EQ(a.getLength(), 4u);
  EXPECT_EQ(b.getLength(), 8u);
}

TEST(SharedBufferTest, ResizeInsertsAndRemovesAtAPosition) {
  Rc::Pointer<SharedBuffer> s = Rc::Heap<SharedBuffer>::create();
  ASSERT_TRUE(s->resize(0, 16));  // past the end: cleared
  Buffer view;
  {
    Buffer b;
    ASSERT_TRUE(b.setLength(16));
    b.fillBits(0, 4, true);  // 1111 0000 0000 0000
    // Resizing at position 2 by 3 moves the tail up and leaves the old 110 in the opening; a
    // negative amount, as below, removes bits.
    ASSERT_TRUE(b.getStorage()->resize(2, 3));
    EXPECT_EQ(bitsOf(b), "11" "110" "11000000000000");  // inserted bits keep old values
    ASSERT_TRUE(b.getStorage()->resize(0, -4));
    EXPECT_EQ(bitsOf(b), "011000000000000");
    EXPECT_FALSE(b.getStorage()->resize(0, Buffer::MAX_LENGTH));
    EXPECT_EQ(b.getLength(), 15u);
  }
  // The storage behind b was a separate one, so this storage still has its 16 bits.
  EXPECT_EQ(s->getLength(), 16u);
  EXPECT_EQ(s->getCapacity(), 16u);
  EXPECT_TRUE(s->doResize(9));
  EXPECT_EQ(s->getCapacity(), 16u);  // no shrinking reallocation
  EXPECT_TRUE(s->doResize(17));
  EXPECT_EQ(s->getCapacity(), 24u);  // exactly the bytes needed
  s->setReadOnly(true);
  // Read-only storage refuses 25 bits, which exceed the capacity of 24, but accepts 20, which fit
  // without a new block.
  EXPECT_FALSE(s->doResize(25));
  EXPECT_TRUE(s->doResize(20));
}

}  // namespace
