/*
 * Pins down when reference-counted objects die and what their counts read on the way. The helper
 * classes report each destruction through a counter or log owned by the test, so a leak shows as
 * too few reports and a double delete as too many. Objects from Rc::Heap are followed through
 * proxies, Rc::Pointer copies, set() and racing threads, while one from Rc::Local must ignore
 * counting altogether. Counters and logs are declared before the pointers that lead to them,
 * because destructors still write there when a scope ends.
 */
#include "rc/ref_count.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lang/exception.h"

namespace {

class Counted : public Rc::IRefCount {
 public:
  explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
  virtual ~Counted() { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

class Derived : public Counted {
 public:
  // Adds no counting of its own: the Counted destructor runs for a Derived too, so each one adds
  // exactly 1.
  Derived(int* destroyed, int value) : Counted(destroyed), m_value(value) {}
  int value() const { return m_value; }

 private:
  int m_value;
};

// Holds a counted member; built from a proxy as the engine's rules are.
class Holder : public Rc::IRefCount {
 public:
  // The parameter's reference is gone once construction is over, which leaves m_inner as the inner
  // object's only owner.
  explicit Holder(Rc::Pointer<Counted> inner) : m_inner(std::move(inner)) {}
  virtual ~Holder() = default;
  Rc::Pointer<Counted> m_inner;
};

// Takes and drops a reference to itself while being taken down (its tear-down
// hook hands itself to code that holds it briefly).
class SelfReferencing : public Rc::IRefCountEx {
 public:
  explicit SelfReferencing(int* destroyed) : m_destroyed(destroyed) {}
  virtual ~SelfReferencing() { ++*m_destroyed; }
  void initialize() override {}
  void finalize() override {
    Rc::Pointer<SelfReferencing> self(this);
    // One reference is still counted while finalize() runs, and self makes it 2. Had the count
    // already fallen to 0, dropping self would reach 0 a second time and could start a second
    // deletion.
    EXPECT_EQ(self->getRef(), 2);
  }

 private:
  int* m_destroyed;
};

class WithFinalize : public Rc::IRefCountEx {
 public:
  WithFinalize(std::vector<std::string>* log, bool fail) : m_log(log), m_fail(fail) {}
  virtual ~WithFinalize() { m_log->push_back("destroy"); }
  void initialize() override { m_log->push_back("initialize"); }
  void finalize() override {
    // Logged before the throw, so the log shows the call in the failing case as well.
    m_log->push_back("finalize");
    if (m_fail) {
      throw std::runtime_error("finalize failed");
    }
  }

 private:
  std::vector<std::string>* m_log;
  bool m_fail;
};

TEST(RefCountTest, HeapCountsAndDeletesOnce) {
  int destroyed = 0;
  {
    Rc::Pointer<Counted> p = Rc::Heap<Counted>::create(&destroyed);
    EXPECT_EQ(p->getRef(), 1);
    // addRef() and release() return the new count. The pair must balance, since p still owns the
    // reference it started with.
    EXPECT_EQ(p->addRef(), 2);
    EXPECT_EQ(p->release(), 1);
    EXPECT_EQ(destroyed, 0);
    Rc::Pointer<Counted> copy = p;
    EXPECT_EQ(p->getRef(), 2);
  }
  EXPECT_EQ(destroyed, 1);

  // A heap object starts with one reference that belongs to whoever made it. The single release()
  // therefore reaches 0 and deletes it, and raw must not be used afterwards; only the counter is
  // read, now 2.
  auto* raw = new Rc::Heap<Counted>(&destroyed);
  EXPECT_EQ(raw->getRef(), 1);
  EXPECT_EQ(raw->release(), 0);
  EXPECT_EQ(destroyed, 2);
}

// Counts its destructions from any thread.
class SharedCounted : public Rc::IRefCount {
 public:
  explicit SharedCounted(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
  virtual ~SharedCounted() { m_destroyed->fetch_add(1); }

 private:
  std::atomic<int>* m_destroyed;
};

// Threads copying and dropping references to one object never see its count
// below their own reference, and it is deleted once, after the last drop.
TEST(RefCountConcurrencyTest, CopiesFromManyThreadsKeepTheCountExact) {
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 20000;
  std::atomic<int> destroyed{0};
  Rc::Pointer<SharedCounted> shared = Rc::Heap<SharedCounted>::create(&destroyed);
  std::atomic<bool> countTooLow{false};
  // Holds every thread back until all 8 have arrived, so that their loops overlap.
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // The init-capture copies shared on the main thread, so each thread owns a reference before it
    // starts running. The other captures are by reference and stay valid because the threads are
    // joined in this scope.
    threads.emplace_back([&, own = shared]() {
      start.arrive_and_wait();
      for (int i = 0; i < ROUNDS; ++i) {
        Rc::Pointer<SharedCounted> copy = own;
        Rc::Pointer<SharedCounted> second(copy);
        // Other threads raise and lower the count meanwhile, so only a lower bound can be tested
        // here; the exact value waits for the joins.
        if (second->getRef() < 3) countTooLow = true;  // main's, own, copy, second
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(countTooLow);
  EXPECT_EQ(shared->getRef(), 1);
  EXPECT_EQ(destroyed, 0);
  shared = Rc::Pointer<SharedCounted>();
  EXPECT_EQ(destroyed, 1);
}

// The last references dropped at the same moment from several threads:
// exactly one of them deletes each object.
TEST(RefCountConcurrencyTest, RacingLastReleasesDeleteOnce) {
  constexpr int THREADS = 4;
  constexpr int OBJECTS = 300;
  std::atomic<int> destroyed{0};
  for (int round = 0; round < OBJECTS; ++round) {
    std::vector<Rc::Pointer<SharedCounted>> copies(THREADS);
    {
      // The inner scope drops this reference before any thread starts. Exactly 4 are then left,
      // one in each slot of copies, and no owner on the main thread can hide a wrong last release.
      Rc::Pointer<SharedCounted> object = Rc::Heap<SharedCounted>::create(&destroyed);
      for (auto& copy : copies) copy = object;
    }
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (auto& copy : copies) {
      threads.emplace_back([&start, &copy] {
        start.arrive_and_wait();
        // Each thread writes only its own slot, so the object's count is the only thing they
        // compete for.
        copy = Rc::Pointer<SharedCounted>();
      });
    }
    for (std::thread& thread : threads) thread.join();
    // Checked every round so that a leak and a double delete cannot cancel out: after round 0 the
    // total must be 1, after round 299 it must be 300.
    ASSERT_EQ(destroyed, round + 1);
  }
}

// With auto the result of create() is never turned into a Pointer, so the proxy is the sole owner
// and has to delete the object at the closing brace.
TEST(RefCountTest, DroppedProxyDeletesTheObject) {
  int destroyed = 0;
  { auto proxy = Rc::Heap<Counted>::create(&destroyed); }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, ProxyConvertsToBaseAndIntoConstructorParameters) {
  int destroyed = 0;
  {
    // The Derived proxy passes through create() and becomes the Pointer<Counted> parameter of
    // Holder. Both counts must then be 1, which shows that no proxy kept a reference behind.
    Rc::Pointer<Holder> holder = Rc::Heap<Holder>::create(Rc::Heap<Derived>::create(&destroyed, 7));
    EXPECT_EQ(holder->getRef(), 1);
    EXPECT_EQ(holder->m_inner->getRef(), 1);
    Rc::Pointer<Derived> derived = Rc::Heap<Derived>::create(&destroyed, 3);
    Rc::Pointer<Counted> base = derived;
    EXPECT_EQ(derived->getRef(), 2);
    EXPECT_EQ(derived->value(), 3);
  }
  // One Derived dies with the holder, the other with derived and base.
  EXPECT_EQ(destroyed, 2);
}

TEST(RefCountTest, SetKeepsCountsRight) {
  int destroyed = 0;
  Rc::Pointer<Counted> p = Rc::Heap<Counted>::create(&destroyed);
  Counted* object = p.get();
  // The pointer already holds this object with the only reference. Releasing before adding would
  // delete the object and then store a dangling pointer.
  p.set(object);
  EXPECT_EQ(object->getRef(), 1);

  Rc::Pointer<Counted> other = p;
  other = p;
  EXPECT_EQ(object->getRef(), 2);

  other.set(nullptr);
  EXPECT_FALSE(other);
  EXPECT_EQ(object->getRef(), 1);

  // The only other owner of the new object is the old one: the new reference
  // is added first, so the object survives.
  Rc::Pointer<Holder> holder = Rc::Heap<Holder>::create(p);
  // From here the object's count goes 1 (holder's member), 2 (inner), 1 (holder gone), 2 (outer's
  // member), 1 (inner cleared) and 0 when outer goes. Only that last step, a deletion nested
  // inside the Holder's own, may destroy it.
  p.set(nullptr);
  Rc::Pointer<Counted> inner = holder->m_inner;
  holder.set(nullptr);
  EXPECT_EQ(destroyed, 0);
  Rc::Pointer<Holder> outer = Rc::Heap<Holder>::create(inner);
  inner.set(nullptr);
  outer = Rc::Pointer<Holder>();
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, SelfReferenceDuringTeardownDeletesOnce) {
  int destroyed = 0;
  { Rc::Pointer<SelfReferencing> p = Rc::Heap<SelfReferencing>::create(&destroyed); }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, LocalNeverCountsNorDies) {
  int destroyed = 0;
  {
    Rc::Local<Counted> local(&destroyed);
    EXPECT_EQ(local.addRef(), -1);
    EXPECT_EQ(local.getRef(), -1);
    // More releases than references: on a counted object this would delete it, here it must change
    // nothing.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(local.release(), -1);
    }
    // Code that takes a Pointer can be given a local object; dropping the pointer leaves the
    // object to its scope, which destroys it once.
    Rc::Pointer<Counted> p(&local);
    p.set(nullptr);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, FinalizeRunsBeforeDestructorEvenWhenItThrows) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    std::vector<std::string> log;
    { Rc::Pointer<WithFinalize> p = Rc::Heap<WithFinalize>::create(&log, fail); }
    // Reached only if the exception from finalize() does not leave the pointer's destructor. The
    // match is exact, so it also shows that create() does not call initialize().
    EXPECT_THAT(log, ::testing::ElementsAre("finalize", "destroy"));
  }
}

TEST(RefCountTest, EmptyPointerThrowsNullPointer) {
  struct Config : Rc::IRefCount {
    virtual ~Config() = default;
    int value = 0;
  };
  Rc::Pointer<Config> empty;
  try {
    (void)empty->value;
    FAIL() << "nothing thrown";
  } catch (const Lang::NullPointerException& e) {
    // The type name comes from typeid because its spelling depends on the compiler.
    EXPECT_EQ(std::string(e.what()), std::string("NULL ") + typeid(Config).name() + " pointer");
    // Any line number is accepted, so edits that shift the throwing line do not break the test.
    EXPECT_THAT(e.where(),
                ::testing::MatchesRegex("gorlog/rc/ref_count\\.cpp\\([0-9]+\\) : operator->"));
  }
  EXPECT_FALSE(empty);
}

}  // namespace
