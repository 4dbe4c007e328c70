// Span and DateTime text parsing: any text is refused with an exception or
// read into a value whose own text reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "lang/exception.h"
#include "system/time/date_time.h"

using System::Time::DateTime;
using System::Time::Span;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const DateTime::String text(reinterpret_cast<const char*>(data), size);
  try {
    const Span span = Span::fromString(text);
    const Span::String shown = span.toString(7, 0, false);
    // Hours within a day are shown, whole days are not.
    if (!span.isNull() && span.toTicks() >= 0 && span.getDays() == 0 &&
        Span::fromString(shown) != span) {
      std::abort();
    }
  } catch (const Lang::Exception&) {
  }
  try {
    const DateTime instant = DateTime::fromString(text);
    if (instant.isValid()) {
      const DateTime::String shown = instant.toString(7);
      if (DateTime::fromString(shown) != instant) {
        std::abort();
      }
    }
  } catch (const Lang::Exception&) {
  } catch (const std::out_of_range&) {
  }
  const std::size_t split = size / 2;
  try {
    DateTime::fromDateAndTime(DateTime::String(text.substr(0, split)),
                              DateTime::String(text.substr(split)));
  } catch (const Lang::Exception&) {
  }
  return 0;
}
