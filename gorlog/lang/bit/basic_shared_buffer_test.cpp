/*
 * Follows one buffer from creation through a shared and a dropped reference, then checks the empty
 * case.
 */
#include "lang/bit/basic_shared_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = Lang::Containers::BasicSharedBuffer<unsigned char>;

TEST(BasicSharedBufferTest, HoldsAnOwnedCopyAndGoesWithTheLastReference) {
  unsigned char record[] = {1, 2, 3, 4, 5};
  Rc::Pointer<Bytes> p = Rc::Heap<Bytes>::create(record, sizeof record);
  EXPECT_EQ(p->getRef(), 1);
  EXPECT_NE(p->getData(), record);
  EXPECT_EQ(std::memcmp(p->getData(), record, sizeof record), 0);
  EXPECT_EQ(p->getSize(), 5u);
  EXPECT_EQ(p->getCapacity(), 5u);
  EXPECT_TRUE(p->isOwned());
  // Writing to the source afterwards shows that the block does not alias it.
  record[0] = 9;
  EXPECT_EQ(p->getData()[0], 1);

  Rc::Pointer<Bytes> other = p;
  EXPECT_EQ(p->getRef(), 2);
  // Dropping p takes the count from 2 to 1, so the block must outlive its first holder.
  p = Rc::Pointer<Bytes>();
  EXPECT_EQ(other->getRef(), 1);  // the sanitizer build reports a leak or double free

  const Rc::Pointer<Bytes> empty = Rc::Heap<Bytes>::create(record, 0);
  EXPECT_EQ(empty->getData(), nullptr);
  EXPECT_EQ(empty->getSize(), 0u);
}

}  // namespace
