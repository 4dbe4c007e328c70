// Date fields of record and bucket file names: any name reads without an
// exception into fields that are unset (-1) or hold the digits they were
// written with, and a bucket name made from read fields reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "telemetry/telematics_client_mgmt.h"

using Telematics::_systemtime;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool sameFields(const _systemtime& a, const _systemtime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const _systemtime t = Telematics::getTimeFromString(name);
  check(t.wYear >= -1 && t.wYear <= 9999);
  for (std::int32_t field : {t.wMonth, t.wDay, t.wHour, t.wMinute}) check(field >= -1 && field <= 99);
  check(t.wDayOfWeek == -1 && t.wSecond == -1 && t.wMilliseconds == -1);

  _systemtime now = t;
  now.wMonth = 12;
  (void)Telematics::IsFileInBackUpPeriod(t, now);

  // Buckets: the period's own fields, the next finer one unset.
  if (t.wYear >= 0 && t.wMonth >= 0 && t.wDay >= 0 && t.wHour >= 0) {
    _systemtime hour = t;
    hour.wMinute = -1;
    check(sameFields(Telematics::getTimeFromString(Telematics::getHourString(t) + ".ctlx"), hour));
    check(sameFields(Telematics::getTimeFromString(Telematics::getHourString(t) + "_3.ctlx"), hour));
  }
  if (t.wYear >= 0 && t.wMonth >= 0) {
    _systemtime month = t;
    month.wDay = month.wHour = month.wMinute = -1;
    check(sameFields(Telematics::getTimeFromString(Telematics::getMonthString(t) + ".ctlx"), month));
  }
  return 0;
}
