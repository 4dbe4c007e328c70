#include "logging/layout.h"

#include <locale>
#include <string>

#include "lang/locale.h"
#include "lang/string.h"
#include "system/time/date_time.h"
#include "system/time/span.h"
#include "text/decimal_digits.h"

namespace Gorlog {

// clang-format off
const BasicString<Utf8> LAYOUT_FIELD_STRINGS[LAYOUT_FIELD_COUNT] = {
    "date",     "dateutc",     "datetime",   "datetimeutc", "time",              // 0
    "timeutc",  "timezone",    "epoch",      "uptime",      "runtime",           // 5
    "sequence", "logsequence", "level",      "message",     "combined",          // 10
    "datatype", "datalen",     "data",       "logger",      "Class",             // 15
    "Namespace", "appname",    "appver",     "procname",    "pid",               // 20
    "procid",   "tid",         "threadid",   "threadname",  "hostname",          // 25
    "username", "callerfile",  "callerpath", "callerline",  "callermethod",      // 30
    "trace",    "exception",   "exceptionmessage", "exceptionname", "exceptionstack",  // 35
};
// clang-format on

namespace {

using F = LayoutField;

const std::vector<LayoutField>& fieldsOf(GorlogDetailLevel detailLevel) {
  static const std::vector<LayoutField> MINIMAL = {F::time, F::level, F::combined};
  static const std::vector<LayoutField> DEFAULT = {F::datetime,   F::message,    F::level,
                                                   F::logger,     F::callerfile, F::callermethod,
                                                   F::callerline, F::tid};
  static const std::vector<LayoutField> TRACE = {F::datetime,     F::level,      F::combined,
                                                 F::callermethod, F::callerfile, F::callerline};
  static const std::vector<LayoutField> VERBOSE = {
      F::datetime, F::hostname, F::logger,       F::logsequence, F::pid,       F::tid,
      F::level,    F::combined, F::callermethod, F::callerfile,  F::callerline};
  switch (detailLevel) {
    case GorlogDetailLevel::minimal:
      return MINIMAL;
    case GorlogDetailLevel::trace:
      return TRACE;
    case GorlogDetailLevel::verbose:
      return VERBOSE;
    default:
      return DEFAULT;
  }
}

std::vector<BasicString<Utf8>> headersOf(const std::vector<LayoutField>& fields) {
  std::vector<BasicString<Utf8>> headers;
  headers.reserve(fields.size());
  for (LayoutField field : fields) {
    const int index = static_cast<int>(field);
    if (field == F::combined) {
      headers.emplace_back("message");
    } else if (index >= 0 && index < LAYOUT_FIELD_COUNT) {
      headers.push_back(LAYOUT_FIELD_STRINGS[index]);
    } else {
      headers.emplace_back();
    }
  }
  return headers;
}

long long dataLimit(long long maxDataBytes) {
  return maxDataBytes == 0 ? DEFAULT_MAX_DATA_BYTES : maxDataBytes;
}

}  // namespace

namespace Private {

BasicString<Utf8> hexDump(const unsigned char* bytes, std::uint64_t count) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  BasicString<Utf8> text(count * 3, ' ');
  char* out = text.data();
  for (std::uint64_t i = 0; i < count; ++i) {
    out[3 * i] = DIGITS[bytes[i] >> 4];
    out[3 * i + 1] = DIGITS[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace Private

GorlogLayout::GorlogLayout(GorlogDetailLevel detailLevel, int maxDataBytes)
    : m_detailLevel(detailLevel),
      m_fields(fieldsOf(detailLevel)),
      m_fieldHeaders(headersOf(m_fields)),
      m_maxDataBytes(maxDataBytes) {}

GorlogLayout::GorlogLayout(const std::vector<LayoutField>& fields, int maxDataBytes)
    : m_detailLevel(GorlogDetailLevel::custom),
      m_fields(fields.empty() ? fieldsOf(GorlogDetailLevel::default_) : fields),
      m_fieldHeaders(headersOf(m_fields)),
      m_maxDataBytes(maxDataBytes) {}

GorlogLayout::~GorlogLayout() = default;

std::vector<LayoutField> GorlogLayout::getFields(GorlogDetailLevel detailLevel) {
  return fieldsOf(detailLevel);
}

std::vector<BasicString<Utf8>> GorlogLayout::getFieldHeaders() { return headersOf(m_fields); }

std::vector<LayoutField> GorlogLayout::parseFields(const BasicString<Utf8>& text) {
  std::vector<LayoutField> fields;
  std::vector<BasicString<Utf8>> tokens;
  Lang::split(tokens, text, L',');
  const auto& ctype = std::use_facet<std::ctype<char>>(Lang::g_cLocale);
  for (BasicString<Utf8>& token : tokens) {
    ctype.tolower(token.data(), token.data() + token.size());
    for (int i = 0; i < LAYOUT_FIELD_COUNT; ++i) {
      if (token == LAYOUT_FIELD_STRINGS[i]) {
        fields.push_back(static_cast<LayoutField>(i));
        break;
      }
    }
  }
  return fields;
}

namespace {

using System::Time::DateTime;
using System::Time::Span;

// Rows come many to a second: each thread keeps the local form of the last
// UTC second it converted and the text of the last second it rendered, so
// that most rows make their time text without the C library's calendar.
struct LocalSecond {
  long long utcSecond = -1;
  DateTime start;  // the local form of that second's first tick
};
struct SecondText {
  long long second = -1;
  BasicString<Utf8> prefix;  // toString(3) of that second without its fraction
};
thread_local LocalSecond t_localSecond;
thread_local SecondText t_utcText;
thread_local SecondText t_localText;

// instant.toLocal(): the local form of its second plus its fraction.
DateTime localTime(const DateTime& instant) {
  const long long ticks = instant.toTicks();
  if (ticks < 0) return instant.toLocal();  // invalid: as the calendar says
  const long long second = ticks / Span::TICKS_PER_SECOND;
  LocalSecond& cache = t_localSecond;
  if (second != cache.utcSecond) {
    cache.start = DateTime(second * Span::TICKS_PER_SECOND).toLocal();
    cache.utcSecond = second;
  }
  return cache.start + Span(ticks % Span::TICKS_PER_SECOND);
}

// instant.toString(3), its fraction appended to the kept text of its second.
BasicString<Utf8> millisecondText(const DateTime& instant, SecondText& cache) {
  if (instant.toTicks() < 0) return instant.toString(3);  // throws the "tick" error
  const DateTime rounded = instant.round(3);
  const long long second = rounded.toTicks() / Span::TICKS_PER_SECOND;
  if (second != cache.second) {
    BasicString<Utf8> text = rounded.toString(3);
    cache.prefix = text.substr(0, text.size() - 3);
    cache.second = second;
    return text;
  }
  BasicString<Utf8> text;
  text.reserve(cache.prefix.size() + 3);
  text += cache.prefix;
  Text::appendDecimal(text, rounded.getFraction(3), 3);
  return text;
}

}  // namespace

BasicString<Utf8> GorlogLayout::render(const Rc::Pointer<GorlogItem>&) { return {}; }

std::vector<BasicString<Utf8>> GorlogLayout::renderFields(const Rc::Pointer<GorlogItem>& item) {
  std::vector<BasicString<Utf8>> texts;
  texts.reserve(m_fields.size());
  // The time texts are made at most once per row.
  BasicString<Utf8> utc;
  BasicString<Utf8> local;
  const auto utcText = [&]() -> const BasicString<Utf8>& {
    if (utc.empty()) utc = millisecondText(item->time, t_utcText);
    return utc;
  };
  const auto localText = [&]() -> const BasicString<Utf8>& {
    if (local.empty()) local = millisecondText(localTime(item->time), t_localText);
    return local;
  };
  for (LayoutField field : m_fields) {
    const int index = static_cast<int>(field);
    if (index < 0 || index >= LAYOUT_FIELD_COUNT) continue;
    const GorlogItem& record = *item;
    switch (field) {
      case F::date:
        texts.push_back(utcText().substr(0, 10));
        break;
      case F::dateutc:
      case F::datetimeutc:
        texts.push_back(utcText());
        break;
      case F::datetime:
        texts.push_back(localText());
        break;
      case F::time:
        texts.push_back(localText().substr(11));
        break;
      case F::timeutc:
        texts.push_back(utcText().substr(11));
        break;
      case F::sequence:
        texts.push_back(std::to_string(record.sequence));
        break;
      case F::logsequence:
        texts.push_back(std::to_string(record.logSequence));
        break;
      case F::level:
        texts.push_back(levelName(record.level));
        break;
      case F::message:
      case F::combined:
        texts.push_back(record.message);
        break;
      case F::datatype:
        texts.push_back(dataTypeName(record.dataType));
        break;
      case F::datalen:
        texts.push_back(record.data ? std::to_string(record.data->getSize()) : "0");
        break;
      case F::data: {
        const long long limit = dataLimit(m_maxDataBytes);
        if (!record.data || limit < 0) {
          texts.emplace_back();
        } else {
          const std::uint64_t size = record.data->getSize();
          const std::uint64_t n =
              size < static_cast<std::uint64_t>(limit) ? size : static_cast<std::uint64_t>(limit);
          texts.push_back(Private::hexDump(record.data->getData(), n));
        }
        break;
      }
      case F::logger:
        texts.push_back(record.loggerName);
        break;
      case F::Class:
        texts.push_back(record.className);
        break;
      case F::Namespace:
        texts.push_back(record.namespaceName);
        break;
      case F::appname:
        texts.push_back(record.appName);
        break;
      case F::appver:
        texts.push_back(record.appVersion);
        break;
      case F::procname:
        texts.push_back(record.processName);
        break;
      case F::pid:
      case F::procid:
        texts.push_back(std::to_string(record.processId));
        break;
      case F::tid:
      case F::threadid:
        texts.push_back(std::to_string(record.threadId));
        break;
      case F::hostname:
        texts.push_back(record.hostName);
        break;
      case F::username:
        texts.push_back(record.userName);
        break;
      case F::callerfile:
        texts.push_back(record.callerFile);
        break;
      case F::callerline:
        texts.push_back(std::to_string(record.callerLine));
        break;
      case F::callermethod:
        texts.push_back(record.callerMethod);
        break;
      default:  // timezone, epoch, uptime, runtime, threadname, callerpath, trace, exception*
        texts.emplace_back();
        break;
    }
  }
  return texts;
}

}  // namespace Gorlog
