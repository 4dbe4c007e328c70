#include "system/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// One read-write page followed by one read-only page.
class MemoryProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* area = mmap(nullptr, 2 * m_pageSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    m_area = static_cast<char*>(area);
    std::memset(m_area, 0x5A, 2 * m_pageSize);
    ASSERT_EQ(mprotect(m_area + m_pageSize, m_pageSize, PROT_READ), 0);
  }
  void TearDown() override { munmap(m_area, 2 * m_pageSize); }

  char* writable() const { return m_area; }
  char* readOnly() const { return m_area + m_pageSize; }

  size_t m_pageSize = 0;
  char* m_area = nullptr;
};

TEST_F(MemoryProbeTest, WriteProbeAnswersForEachKindOfRange) {
  int local = 17;
  struct Row {
    const char* name;
    void* address;
    unsigned long long size;
    bool valid;
  };
  const Row rows[] = {
      {"local", &local, sizeof local, true},
      {"writable page", writable(), m_pageSize, true},
      {"last bytes before a read-only page", writable() + m_pageSize - 4, 4, true},
      {"null", nullptr, 4, false},
      {"read-only page", readOnly(), 4, false},
      {"from writable into read-only", writable() + m_pageSize - 2, 4, false},
      {"size of the whole address space", writable(), ~0ULL, false},
      {"range wrapping past the top", reinterpret_cast<void*>(~std::uintptr_t{0} - 3), 8, false},
      {"empty range", writable(), 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(System::Memory::isValidWritePtr(row.address, row.size), row.valid);
  }
  EXPECT_EQ(local, 17);
  for (size_t i = 0; i < 2 * m_pageSize; ++i) {
    ASSERT_EQ(m_area[i], 0x5A) << "byte " << i << " changed";
  }
  // Nothing past the range is looked at: the page after it cannot even be read.
  ASSERT_EQ(mprotect(readOnly(), m_pageSize, PROT_NONE), 0);
  EXPECT_TRUE(System::Memory::isValidWritePtr(writable() + m_pageSize - 4, 4));
  EXPECT_FALSE(System::Memory::isValidWritePtr(writable() + m_pageSize - 4, 5));
  ASSERT_EQ(mprotect(readOnly(), m_pageSize, PROT_READ), 0);
}

TEST(MemoryTest, WriteProbeNeverWritesTheMemory) {
  // A private mapping of a file shares the file's page until the page is
  // first written: a probe that wrote, even the same bytes, would keep the
  // mapping from seeing the file change afterwards.
  char name[] = "/tmp/gorlog-probe-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::string page(pageSize, 'a');
  ASSERT_EQ(pwrite(fd, page.data(), pageSize, 0), static_cast<ssize_t>(pageSize));
  void* mapped = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  volatile char* bytes = static_cast<char*>(mapped);
  ASSERT_EQ(bytes[0], 'a');
  EXPECT_TRUE(System::Memory::isValidWritePtr(mapped, pageSize));
  ASSERT_EQ(pwrite(fd, "b", 1, 0), 1);
  EXPECT_EQ(bytes[0], 'b');
  munmap(mapped, pageSize);
  close(fd);

  // A counter that another thread keeps increasing loses no increment.
  std::atomic<long long> counter{0};
  std::atomic<bool> done{false};
  constexpr long long INCREMENTS = 5000000;
  std::thread writer([&] {
    for (long long i = 0; i < INCREMENTS; ++i) {
      counter.fetch_add(1, std::memory_order_relaxed);
    }
    done = true;
  });
  while (!done) {
    ASSERT_TRUE(System::Memory::isValidWritePtr(&counter, sizeof counter));
  }
  writer.join();
  EXPECT_EQ(counter.load(), INCREMENTS);
}

TEST(MemoryTest, ProbingPastASmallObjectWritesNothing) {
  // A size beyond the object, inside writable memory: answered from the
  // mapping, and nothing is written past the object (which the address
  // sanitizer would report).
  char small[8] = {};
  EXPECT_TRUE(System::Memory::isValidWritePtr(small, 64));
  EXPECT_TRUE(System::Memory::isValidReadPtr(small, 64));
}

TEST_F(MemoryProbeTest, ReadProbeAcceptsReadOnlyAndRefusesUnreadable) {
  // Turn the read-only page into one that cannot be read at all, after
  // checking that read-only memory passes.
  using ReadProbe = bool (*)(const void*, unsigned long long);
  const struct {
    const char* name;
    ReadProbe probe;
  } probes[] = {{"kernel copy", &System::Memory::isValidReadPtr},
                {"pipe round trip", &System::Private::probeReadThroughPipe}};
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(p.probe(readOnly(), m_pageSize));
    EXPECT_TRUE(p.probe(writable(), 2 * m_pageSize));
  }
  ASSERT_EQ(mprotect(readOnly(), m_pageSize, PROT_NONE), 0);
  EXPECT_FALSE(System::Memory::isValidReadPtr(readOnly(), 1));
  EXPECT_FALSE(System::Memory::isValidReadPtr(writable() + m_pageSize - 2, 4));
  EXPECT_FALSE(System::Private::probeReadThroughPipe(readOnly(), 1));
  EXPECT_FALSE(System::Memory::isValidReadPtr(nullptr, 4));
  ASSERT_EQ(mprotect(readOnly(), m_pageSize, PROT_READ), 0);
}

TEST(MemoryTest, ZeroSizeIsNeverValid) {
  int local = 0;
  EXPECT_FALSE(System::Memory::isValidWritePtr(&local, 0));
  EXPECT_FALSE(System::Memory::isValidWritePtr(nullptr, 0));
  EXPECT_FALSE(System::Memory::isValidReadPtr(&local, 0));
}

}  // namespace
