#pragma once
// A sink for the logging benchmarks that counts what it is given and keeps
// nothing. Built formatting, it formats each record as a sink would; built
// without, the writer only counts the message (for timing the hand-over
// alone).

#include <atomic>

#include "logging/sink.h"

namespace BenchSupport {

class DiscardingSink : public Gorlog::GorlogSink {
 public:
  explicit DiscardingSink(bool formats = true) : GorlogSink(false), m_formats(formats) {}
  ~DiscardingSink() override { exit(); }
  void write(const Gorlog::BasicString<Gorlog::Utf8>& text) override { m_bytes += text.size(); }
  void write(const Rc::Pointer<Gorlog::ByteBuffer>& bytes) override {
    m_bytes += bytes->getSize();
  }
  void write(const Rc::Pointer<Gorlog::GorlogItem>& item) override {
    if (m_formats) {
      GorlogSink::write(item);
    } else {
      m_bytes += item->message.size();
    }
  }

 private:
  const bool m_formats;
  std::atomic<unsigned long long> m_bytes{0};
};

}  // namespace BenchSupport
