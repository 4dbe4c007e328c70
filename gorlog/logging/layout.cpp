#include "logging/layout.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <locale>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lang/locale.h"
#include "lang/string.h"
#include "logging/local_second.h"
#include "system/time/date_time.h"
#include "system/time/span.h"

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

// A word's bytes as they lie in memory, and back.
std::uint64_t load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}
std::uint32_t load4(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}
void store8(char* at, std::uint64_t word) { std::memcpy(at, &word, 8); }
void store4(char* at, std::uint32_t word) { std::memcpy(at, &word, 4); }

// The high bit of each byte of word that is a double quote (and, the
// borrow running on, perhaps of bytes above one): zero exactly when word
// holds none.
std::uint64_t quoteBits(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
  word ^= ONES * '"';  // a quote byte is now zero
  return (word - ONES) & ~word & HIGH_BITS;
}

// Copies text to out as it is; zero exactly when it holds no double quote.
// Values are short: they are copied and looked at eight bytes at a time,
// a short one or the end of a long one in words that overlap, without a
// call and without touching a byte past the copy.
inline __attribute__((always_inline)) std::uint64_t copyPlainText(char* out, std::string_view text) {
  const char* const from = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 16) {
    // Sixteen bytes at a time where the processor has the registers.
    const __m128i quote = _mm_set1_epi8('"');
    __m128i found = _mm_setzero_si128();
    std::size_t done = 0;
    for (; size - done > 16; done += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), chunk);
      found = _mm_or_si128(found, _mm_cmpeq_epi8(chunk, quote));
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size - 16), last);
    found = _mm_or_si128(found, _mm_cmpeq_epi8(last, quote));
    return static_cast<std::uint64_t>(_mm_movemask_epi8(found));
  }
#endif
  if (size >= 8) {
    std::uint64_t bits = 0;
    std::size_t done = 0;
    for (; size - done > 8; done += 8) {
      const std::uint64_t word = load8(from + done);
      store8(out + done, word);
      bits |= quoteBits(word);
    }
    const std::uint64_t last = load8(from + size - 8);
    store8(out + size - 8, last);
    return bits | quoteBits(last);
  }
  if (size >= 4) {
    const std::uint32_t first = load4(from), last = load4(from + size - 4);
    store4(out, first);
    store4(out + size - 4, last);
    return quoteBits(first | static_cast<std::uint64_t>(last) << 32);
  }
  if (size == 0) return 0;
  const char first = from[0], middle = from[size / 2], last = from[size - 1];
  out[0] = first;
  out[size / 2] = middle;
  out[size - 1] = last;
  // The bytes above these three are zero, no quote.
  const auto byte = [](char c) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(c));
  };
  return quoteBits(byte(first) | byte(middle) << 8 | byte(last) << 16);
}

}  // namespace

namespace Private {

std::uint64_t copyPlain(char* out, std::string_view text) { return copyPlainText(out, text); }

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
      m_defaultFields(m_fields == fieldsOf(GorlogDetailLevel::default_)),
      m_showsNumbers(showsNumbers(m_fields)),
      m_fieldHeaders(headersOf(m_fields)),
      m_maxDataBytes(maxDataBytes) {}

GorlogLayout::GorlogLayout(const std::vector<LayoutField>& fields, int maxDataBytes)
    : m_detailLevel(GorlogDetailLevel::custom),
      m_fields(fields.empty() ? fieldsOf(GorlogDetailLevel::default_) : fields),
      m_defaultFields(m_fields == fieldsOf(GorlogDetailLevel::default_)),
      m_showsNumbers(showsNumbers(m_fields)),
      m_fieldHeaders(headersOf(m_fields)),
      m_maxDataBytes(maxDataBytes) {}

GorlogLayout::~GorlogLayout() = default;

bool GorlogLayout::showsNumbers(const std::vector<LayoutField>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](LayoutField field) {
    return field == LayoutField::sequence || field == LayoutField::logsequence;
  });
}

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

using ShortText = std::array<char, 32>;

constexpr unsigned long long TICKS_PER_SECOND = Span::TICKS_PER_SECOND;
constexpr unsigned long long TICKS_PER_MILLISECOND = TICKS_PER_SECOND / 1000;

// Rows come many to a second: each thread keeps the local form of the last
// UTC second it converted (local_second.h) and the text of the last second
// it rendered, so that most rows make their time text with integer
// arithmetic alone.
struct SecondText {
  long long second = -1;
  // toString(3) of that second without its three fraction digits.
  ShortText prefix{};
  std::size_t length = 0;
};
struct TimeTexts {
  LocalSecond localSecond;
  SecondText utc;
  SecondText local;
  // The decimal text of the last thread id written.
  std::uint32_t threadId = 0;
  ShortText threadText{};
  std::size_t threadLength = 0;
};
thread_local TimeTexts t_timeTexts;

// This thread's texts. In a library loaded at run time each look at a
// thread's variable is a call, which the compiler would repeat at every
// use; the answer of a call it cannot see into is kept instead.
__attribute__((noinline)) TimeTexts& threadTimeTexts() { return t_timeTexts; }

// DateTime(ticks).toString(3), in slot or, should it not fit there, in
// spare: the kept text of its rounded second, then the milliseconds.
std::string_view millisecondText(long long ticks, SecondText& cache, ShortText& slot,
                                 BasicString<Utf8>& spare) {
  // Rounded half up to whole milliseconds, as DateTime::round(3) does.
  const unsigned long long rounded =
      (static_cast<unsigned long long>(ticks) + TICKS_PER_MILLISECOND / 2) /
      TICKS_PER_MILLISECOND * TICKS_PER_MILLISECOND;
  if (ticks < 0 || rounded > static_cast<unsigned long long>(LLONG_MAX)) {
    spare = (DateTime() + Span(ticks)).toString(3);  // throws the "tick" error
    return spare;
  }
  const auto second = static_cast<long long>(rounded / TICKS_PER_SECOND);
  if (second != cache.second) {
    const BasicString<Utf8> text = DateTime(static_cast<long long>(rounded)).toString(3);
    if (text.size() > slot.size()) {  // no year has that many digits
      spare = text;
      return spare;
    }
    std::memcpy(cache.prefix.data(), text.data(), text.size() - 3);
    cache.length = text.size() - 3;
    cache.second = second;
  }
  const auto millisecond =
      static_cast<unsigned>(rounded % TICKS_PER_SECOND / TICKS_PER_MILLISECOND);
  char* const at = slot.data();
  // (The whole slot is copied: a copy of a known size takes no call.)
  static_assert(sizeof(slot) == sizeof(cache.prefix));
  std::memcpy(at, cache.prefix.data(), sizeof(slot));
  at[cache.length] = static_cast<char>('0' + millisecond / 100);
  at[cache.length + 1] = static_cast<char>('0' + millisecond / 10 % 10);
  at[cache.length + 2] = static_cast<char>('0' + millisecond % 10);
  return std::string_view(at, cache.length + 3);
}

// The decimal digits of value ("-" first when negative), in slot.
template <class N>
std::string_view numberText(N value, ShortText& slot) {
  const std::to_chars_result end = std::to_chars(slot.data(), slot.data() + slot.size(), value);
  return std::string_view(slot.data(), static_cast<std::size_t>(end.ptr - slot.data()));
}

// The text from the time of day on, as DateTime::toString lays it out.
std::string_view timeOfDay(std::string_view text) {
  return text.substr(std::min<std::size_t>(11, text.size()));
}

// recordView(): the text of a field that only the record and the thread's
// time texts make (times, sequence numbers, names, the caller), in view;
// false for every other field, which each writer renders its own way.
inline __attribute__((always_inline)) bool recordView(LayoutField field, const GorlogItem& record,
                                                      TimeTexts& times, ShortText& slot,
                                                      BasicString<Utf8>& spare,
                                                      std::string_view& view) {
  switch (field) {
    case F::date:
      view = millisecondText(record.time.toTicks(), times.utc, slot, spare).substr(0, 10);
      return true;
    case F::dateutc:
    case F::datetimeutc:
      view = millisecondText(record.time.toTicks(), times.utc, slot, spare);
      return true;
    case F::datetime:
      view = millisecondText(times.localSecond.ticksOf(record.time), times.local, slot, spare);
      return true;
    case F::time:
      view = timeOfDay(
          millisecondText(times.localSecond.ticksOf(record.time), times.local, slot, spare));
      return true;
    case F::timeutc:
      view = timeOfDay(millisecondText(record.time.toTicks(), times.utc, slot, spare));
      return true;
    case F::sequence:
      view = numberText(record.sequence, slot);
      return true;
    case F::logsequence:
      view = numberText(record.logSequence, slot);
      return true;
    case F::message:
    case F::combined:
      view = record.message;
      return true;
    case F::logger:
      view = record.loggerName;
      return true;
    case F::Class:
      view = record.className;
      return true;
    case F::Namespace:
      view = record.namespaceName;
      return true;
    case F::appname:
      view = record.appName;
      return true;
    case F::appver:
      view = record.appVersion;
      return true;
    case F::procname:
      view = record.processName;
      return true;
    case F::pid:
    case F::procid:
      view = numberText(record.processId, slot);
      return true;
    case F::tid:
    case F::threadid:
      view = numberText(record.threadId, slot);
      return true;
    case F::hostname:
      view = record.hostName;
      return true;
    case F::username:
      view = record.userName;
      return true;
    case F::callerfile:
      view = record.callerFile;
      return true;
    case F::callerline:
      view = numberText(record.callerLine, slot);
      return true;
    case F::callermethod:
      view = record.callerMethod;
      return true;
    default:
      return false;
  }
}

}  // namespace

BasicString<Utf8> GorlogLayout::render(const Rc::Pointer<GorlogItem>&) { return {}; }

std::vector<BasicString<Utf8>> GorlogLayout::renderFields(const Rc::Pointer<GorlogItem>& item) {
  RowTexts row;
  renderViews(*item, row);
  return std::vector<BasicString<Utf8>>(row.views.begin(), row.views.end());
}

void GorlogLayout::renderViews(const GorlogItem& record, RowTexts& row) {
  TimeTexts& times = threadTimeTexts();
  row.madeLongText = false;
  // Sized first: a view may point into any of the texts.
  const std::size_t fields = m_fields.size();
  if (row.views.size() < fields) row.views.resize(fields);
  if (row.shortTexts.size() < fields) row.shortTexts.resize(fields);
  if (row.longTexts.size() < fields) row.longTexts.resize(fields);
  // (Held here: a view stored through the vector could, for all the
  // compiler knows, change the vectors themselves.)
  std::string_view* const views = row.views.data();
  ShortText* const shortTexts = row.shortTexts.data();
  BasicString<Utf8>* const longTexts = row.longTexts.data();
  std::size_t count = 0;
  for (LayoutField field : m_fields) {
    const int index = static_cast<int>(field);
    if (index < 0 || index >= LAYOUT_FIELD_COUNT) continue;
    ShortText& slot = shortTexts[count];
    BasicString<Utf8>& text = longTexts[count];
    std::string_view view;
    if (!recordView(field, record, times, slot, text, view)) {
      switch (field) {
        case F::level:
          view = namedLevel(record.level);
          if (view.empty()) {
            text = levelName(record.level);
            view = text;
            row.madeLongText = true;
          }
          break;
        case F::datatype:
          text = dataTypeName(record.dataType);
          view = text;
          row.madeLongText = true;
          break;
        case F::datalen:
          view = numberText(record.data ? record.data->getSize() : 0, slot);
          break;
        case F::data: {
          const long long limit = dataLimit(m_maxDataBytes);
          if (record.data && limit >= 0) {
            const std::uint64_t size = record.data->getSize();
            const std::uint64_t n =
                size < static_cast<std::uint64_t>(limit) ? size : static_cast<std::uint64_t>(limit);
            text = Private::hexDump(record.data->getData(), n);
            view = text;
            row.madeLongText = true;
          }
          break;
        }
        default:  // timezone, epoch, uptime, runtime, threadname, callerpath, trace, exception*
          break;
      }
    }
    views[count++] = view;
  }
  row.views.resize(count);
}

namespace {

// A quoted value and the comma after it.
inline __attribute__((always_inline)) char* quotedValue(char* at, std::string_view text,
                                                         std::uint64_t& quotes) {
  *at++ = '"';
  quotes |= copyPlainText(at, text);
  at += text.size();
  *at++ = '"';
  *at++ = ',';
  return at;
}

// The row of the default fields (datetime, message, level, logger,
// callerfile, callermethod, callerline, tid) in one pass, the room asked
// once; 0 where writeCsvRow's general pass is needed.
std::size_t writeDefaultRow(const GorlogItem& record, char* out, std::size_t room) {
  const std::string_view level = namedLevel(record.level);
  if (level.empty()) return 0;
  // Texts, quotes and commas, the time (at most 32) and two numbers (at
  // most 20 each).
  const std::size_t most = record.message.size() + level.size() + record.loggerName.size() +
                           record.callerFile.size() + record.callerMethod.size() + 8 * 3 + 32 +
                           2 * 20;
  if (most > room) return 0;
  TimeTexts& times = threadTimeTexts();
  ShortText slot;
  BasicString<Utf8> spare;
  const std::string_view time =
      millisecondText(times.localSecond.ticksOf(record.time), times.local, slot, spare);
  if (time.size() > 32) return 0;
  std::uint64_t quotes = 0;
  char* at = out;
  *at++ = '"';
  std::memcpy(at, time.data(), time.size());
  at += time.size();
  *at++ = '"';
  *at++ = ',';
  at = quotedValue(at, record.message, quotes);
  at = quotedValue(at, level, quotes);
  at = quotedValue(at, record.loggerName, quotes);
  at = quotedValue(at, record.callerFile, quotes);
  at = quotedValue(at, record.callerMethod, quotes);
  *at++ = '"';
  at = std::to_chars(at, at + 20, record.callerLine).ptr;
  *at++ = '"';
  *at++ = ',';
  *at++ = '"';
  if (record.threadId != times.threadId || times.threadLength == 0) {
    times.threadLength = numberText(record.threadId, times.threadText).size();
    times.threadId = record.threadId;
  }
  std::memcpy(at, times.threadText.data(), times.threadLength);
  at += times.threadLength;
  *at++ = '"';
  *at++ = '\n';
  if (quotes != 0) return 0;
  return static_cast<std::size_t>(at - out);
}

}  // namespace

std::size_t GorlogLayout::writeCsvRow(const GorlogItem& record, char* out, std::size_t room) {
  if (m_defaultFields) {
    if (const std::size_t size = writeDefaultRow(record, out, room)) return size;
  }
  TimeTexts& times = threadTimeTexts();
  char* at = out;
  char* const end = out + room;
  std::uint64_t quotes = 0;
  ShortText slot;
  BasicString<Utf8> spare;
  bool first = true;
  for (LayoutField field : m_fields) {
    const int index = static_cast<int>(field);
    if (index < 0 || index >= LAYOUT_FIELD_COUNT) continue;
    std::string_view view;
    if (!recordView(field, record, times, slot, spare, view)) {
      switch (field) {
        case F::level:
          view = namedLevel(record.level);
          if (view.empty()) return 0;  // a registered name: renderViews
          break;
        case F::datatype:
        case F::datalen:
        case F::data:
          return 0;  // data records: renderViews
        default:  // timezone, epoch, uptime, runtime, threadname, callerpath, trace, exception*
          break;
      }
    }
    // The value, its quotes, a comma and the line end.
    if (static_cast<std::size_t>(end - at) < view.size() + 4) return 0;
    if (!first) *at++ = ',';
    first = false;
    *at++ = '"';
    quotes |= copyPlainText(at, view);
    at += view.size();
    *at++ = '"';
  }
  if (at == end || quotes != 0) return 0;  // no room, or quotes to double
  *at++ = '\n';
  return static_cast<std::size_t>(at - out);
}

}  // namespace Gorlog
