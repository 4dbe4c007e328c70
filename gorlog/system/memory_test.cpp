#include "system/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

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

using Probe = bool (*)(void*, unsigned long long);

TEST_F(MemoryProbeTest, AnswersForEachKindOfRange) {
  const struct {
    const char* name;
    Probe probe;
  } probes[] = {{"kernel copy", &System::Memory::isValidWritePtr},
                {"pipe round trip", &System::Private::probeThroughPipe}};
  for (const auto& p : probes) {
    SCOPED_TRACE(p.name);
    int local = 17;
    EXPECT_TRUE(p.probe(&local, sizeof local));
    EXPECT_EQ(local, 17);
    EXPECT_TRUE(p.probe(writable(), m_pageSize));
    EXPECT_TRUE(p.probe(writable() + m_pageSize - 4, 4));
    EXPECT_FALSE(p.probe(nullptr, 4));
    EXPECT_FALSE(p.probe(readOnly(), 4));
    // A range that runs from writable memory into the read-only page.
    EXPECT_FALSE(p.probe(writable() + m_pageSize - 2, 4));
    for (size_t i = 0; i < 2 * m_pageSize; ++i) {
      ASSERT_EQ(m_area[i], 0x5A) << "byte " << i << " changed";
    }
  }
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
