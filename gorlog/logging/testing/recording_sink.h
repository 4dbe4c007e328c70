#pragma once
// Test support for the logging engine: a sink that records what it is given
// and can be gated or slowed, a formatter that throws on chosen records, and
// a fixture that pins the time zone and gives the manager a router.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lang/exception.h"
#include "logging/csv_format.h"
#include "logging/manager.h"
#include "logging/sink.h"

namespace Gorlog::Testing {

// Records every text and byte block written, and every commit. A closed
// gate holds each write until it opens; a delay slows each write.
class RecordingSink : public GorlogSink {
 public:
  using GorlogSink::write;

  // Asynchronous from construction when asked.
  explicit RecordingSink(bool async = false) : GorlogSink(async) {}
  ~RecordingSink() override {
    openGate();
    exit();
  }

  void write(const BasicString<Utf8>& text) override {
    pass();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(text);
  }
  void write(const Rc::Pointer<ByteBuffer>& bytes) override {
    pass();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!bytes) return;
    m_bytes.append(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
    ++m_byteWrites;
  }
  void flushBuffer() override { m_commits.fetch_add(1); }

  void closeGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateOpen = false;
  }
  void openGate() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_gateOpen = true;
    }
    m_gate.notify_all();
  }
  void setDelay(std::chrono::microseconds delay) { m_delayMicros.store(delay.count()); }
  // As a sink whose output shows no record numbers (its records may then
  // arrive unnumbered), or one that may show them (the default).
  void setShowsNumbers(bool shows) { m_showsNumbers.store(shows); }
  bool showsNumbers() override { return m_showsNumbers.load(); }
  // Waits until `count` texts are recorded; false after `limit`.
  bool waitForTexts(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (textCount() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<std::string> texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<std::string>(m_texts.begin(), m_texts.end());
  }
  std::size_t textCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts.size();
  }
  std::string bytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }
  int byteWrites() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_byteWrites;
  }
  int commits() const { return m_commits.load(); }
  // Writes that waited at (or passed) the gate.
  int entered() const { return m_entered.load(); }

 private:
  void pass() {
    m_entered.fetch_add(1);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_gate.wait(lock, [this] { return m_gateOpen; });
    }
    const long long delay = m_delayMicros.load();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_gate;
  bool m_gateOpen = true;
  std::atomic<long long> m_delayMicros{0};
  std::atomic<bool> m_showsNumbers{true};
  std::vector<BasicString<Utf8>> m_texts;
  std::string m_bytes;
  int m_byteWrites = 0;
  std::atomic<int> m_commits{0};
  std::atomic<int> m_entered{0};
};

// A CSV formatter whose header is empty and whose rows are the bare message
// (so tests read records one to a text), throwing for the message "throw".
class ThrowingFormatter : public CsvFormat {
 public:
  BasicString<Utf8> header() override { return {}; }
  BasicString<Utf8> format(const Rc::Pointer<GorlogItem>& item) override {
    if (item->message == "throw") {
      throw Lang::Exception("formatter failed", Lang::Exception::defaultLocation());
    }
    return item->message;
  }
};

// A recording sink whose records arrive as their bare messages.
inline Rc::Pointer<RecordingSink> messageSink(bool async = false) {
  Rc::Pointer<RecordingSink> sink = Rc::Heap<RecordingSink>::create();
  sink->setFormatter(Rc::Heap<ThrowingFormatter>::create());
  sink->setAsync(async);
  return sink;
}

// A text record of the level and message.
inline Rc::Pointer<GorlogItem> record(GorlogLevel level, const char* message,
                                      const char* method = "", const char* file = "",
                                      unsigned long long line = 0) {
  return Rc::Heap<GorlogItem>::create(level, message, method, file, line);
}

// Pins the time zone to UTC+2 and gives the manager a fresh router, enabled;
// restores the manager's switch and router afterwards.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC-2", 1);
    tzset();
    GorlogManager& manager = GorlogManager::getInstance();
    manager.enabled.store(true);
    manager.router = Rc::Pointer<GorlogRouter>(Rc::Heap<GorlogRouter>::create());
  }
  void TearDown() override {
    GorlogManager& manager = GorlogManager::getInstance();
    manager.router = Rc::Pointer<GorlogRouter>();
    manager.enabled.store(true);
  }
};

}  // namespace Gorlog::Testing
