#pragma once
// The local form of instants that come many to a second, as
// DateTime::toLocal() gives it: the local form of the last UTC second
// converted is kept, so that most instants need no calendar.
//
//   LocalSecond local;
//   local.ticksOf(record.time) == record.time.toLocal().toTicks()

#include "system/time/date_time.h"
#include "system/time/span.h"

namespace Gorlog {

class LocalSecond {
 public:
  // The ticks of instant.toLocal(); throws what it throws.
  long long ticksOf(const System::Time::DateTime& instant) {
    using System::Time::DateTime;
    using System::Time::Span;
    const long long ticks = instant.toTicks();
    if (ticks < 0) return instant.toLocal().toTicks();  // invalid: as the calendar says
    const long long second = ticks / Span::TICKS_PER_SECOND;
    if (second != m_utcSecond) {
      m_startTicks = DateTime(second * Span::TICKS_PER_SECOND).toLocal().toTicks();
      m_utcSecond = second;
    }
    // The fraction, wrapping as adding a span does.
    return static_cast<long long>(static_cast<unsigned long long>(m_startTicks) +
                                  static_cast<unsigned long long>(ticks % Span::TICKS_PER_SECOND));
  }

 private:
  long long m_utcSecond = -1;
  long long m_startTicks = 0;  // the local form of that second's first tick
};

}  // namespace Gorlog
