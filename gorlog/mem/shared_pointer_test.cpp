/*
 * Checks how the shared pointer counts, replaces, reports an empty dereference and behaves when
 * copied on several threads. A Tracked object adds one to its test's counter when destroyed, so a
 * missed delete reads 0 and a double one 2. That counter is declared before the pointers because
 * the destructor writes to it.
 */
#include "mem/shared_pointer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lang/exception.h"

namespace System::Threading {
// Empty because only its type name matters: typeid yields the mangled text the exception test
// expects.
class Thread {};
}  // namespace System::Threading

namespace {

struct Tracked {
  explicit Tracked(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
  virtual ~Tracked() { ++*m_destroyed; }
  std::atomic<int>* m_destroyed;
  int value = 5;
};

TEST(SharedPointerTest, LastCopyDeletesOnce) {
  std::atomic<int> destroyed{0};
  {
    Mem::SharedPointer<Tracked> p(new Tracked(&destroyed));
    EXPECT_EQ(p.useCount(), 1);
    Mem::SharedPointer<Tracked> copy = p;
    EXPECT_EQ(p.useCount(), 2);
    EXPECT_EQ(copy->value, 5);
    EXPECT_EQ((*copy).value, 5);
  }
  EXPECT_EQ(destroyed.load(), 1);

  Mem::SharedPointer<Tracked> empty;
  Mem::SharedPointer<Tracked> emptyCopy = empty;
  EXPECT_FALSE(emptyCopy);
}

TEST(SharedPointerTest, AssigningObjectsReplacesTheItem) {
  std::atomic<int> destroyed{0};
  Mem::SharedPointer<Tracked> p;
  auto* first = new Tracked(&destroyed);
  p = first;
  // Without the early return in take(), dropping the old item would delete the object the new item
  // points to.
  p = first;  // the same object: nothing changes
  EXPECT_EQ(p.useCount(), 1);
  Mem::SharedPointer<Tracked> keep = p;
  p = new Tracked(&destroyed);
  // keep still holds the first item, while p now has an item of its own.
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(keep.useCount(), 1);
  keep = Mem::SharedPointer<Tracked>();
  EXPECT_EQ(destroyed.load(), 1);
  p = nullptr;
  EXPECT_EQ(destroyed.load(), 2);
}

TEST(SharedPointerTest, EmptyPointerThrowsNullPointerForTheObjectType) {
  Mem::SharedPointer<System::Threading::Thread> empty;
  try {
    (void)empty.operator->();
    FAIL() << "nothing thrown";
  } catch (const Lang::NullPointerException& e) {
    EXPECT_STREQ(e.what(), "NULL N6System9Threading6ThreadE pointer");
    EXPECT_THAT(e.where(), ::testing::MatchesRegex(
                               "gorlog/mem/shared_pointer\\.cpp\\([0-9]+\\) : operator->"));
  }
  try {
    (void)*empty;
    FAIL() << "nothing thrown";
  } catch (const Lang::Exception& e) {
    EXPECT_STREQ(e.what(), "NULL N6System9Threading6ThreadE pointer");
    EXPECT_THAT(e.where(), ::testing::MatchesRegex(
                               "gorlog/mem/shared_pointer\\.cpp\\([0-9]+\\) : operator\\*"));
  }
}

TEST(SharedPointerTest, ConcurrentCopiesReachZeroExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    {
      Mem::SharedPointer<Tracked> shared(new Tracked(&destroyed));
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) {
        // Capturing by value gives each thread its own reference, gone again once the thread is
        // joined.
        threads.emplace_back([shared] {
          for (int i = 0; i < 1000; ++i) {
            Mem::SharedPointer<Tracked> copy = shared;
            Mem::SharedPointer<Tracked> another(copy);
            // Both already share one item, so set() returns without touching the count.
            copy = another;
          }
        });
      }
      for (auto& thread : threads) {
        thread.join();
      }
      EXPECT_EQ(shared.useCount(), 1);
      EXPECT_EQ(destroyed.load(), 0);
    }
    ASSERT_EQ(destroyed.load(), 1);
  }
}

}  // namespace
