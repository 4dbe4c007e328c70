// Feeds arbitrary bytes to the configuration parser as a configuration
// document: it never throws, and every rule it builds points only at file
// sinks whose names hold no capital letter.

#include <cstddef>
#include <cstdint>
#include <string>

#include "logging/config_parser.h"
#include "logging/file_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string document(reinterpret_cast<const char*>(data), size);
  const Rc::Pointer<Gorlog::GorlogConfig> config = Gorlog::Private::loadConfigDocument(document);
  if (!config) return 0;
  for (const Rc::Pointer<Gorlog::GorlogRule>& rule : config->getRules()) {
    for (const Rc::Pointer<Gorlog::GorlogSink>& sink : rule->sinks) {
      if (!sink || dynamic_cast<Gorlog::FileSink*>(sink.get()) == nullptr) __builtin_trap();
      for (char c : sink->getName()) {
        if (c >= 'A' && c <= 'Z') __builtin_trap();
      }
    }
  }
  // No record was written: end the sinks without starting their writers.
  for (const Rc::Pointer<Gorlog::GorlogSink>& sink : config->getSinks()) sink->exit();
  return 0;
}
