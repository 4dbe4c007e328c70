#include "logging/rule.h"

#include <boost/regex.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "logging/incidents.h"
#include "logging/sink.h"

namespace Gorlog {

// Boost's matcher keeps its backtracking state on the heap and gives up
// with an exception past fixed limits (nesting of the pattern, states
// tried, memory), where the standard library's recurses once per character
// and ends the process on a long name.
//
// The answers for the latest logger names are kept, so that a search that
// gives up is reported once, and threads asking about one new name at
// once search once. A logger's answer is worked out by the manager once per
// configuration and kept by the logger, which hands it to the router
// (logger.h, router.h): no record depends on this memory.
class Private::LoggerPattern {
 public:
  explicit LoggerPattern(const char* pattern)
      // no_mod_m: "^" and "$" hold only at the ends of the name, as in the
      // ECMAScript grammar.
      : m_expression(pattern, boost::regex::ECMAScript | boost::regex::no_mod_m) {}

  // Whether the pattern occurs anywhere in name (up to its first NUL);
  // false, with a problem noted, when the search gives up.
  bool search(const BasicString<Utf8>& name) const {
    const std::string_view text(name.c_str());
    {
      std::shared_lock<std::shared_mutex> lock(m_mutex);
      const auto found = m_answers.find(text);
      if (found != m_answers.end()) return found->second;
    }
    // The first search of a name runs under the lock, so that two threads
    // asking at once search (and report) once.
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    const auto found = m_answers.find(text);
    if (found != m_answers.end()) return found->second;
    const bool answer = searchOnce(text);
    // Past that many names, or bytes of them (a program making loggers
    // without end), the answers start again; an enormous name alone is
    // never kept. Records do not ask: loggers keep which rules apply to
    // them.
    constexpr std::size_t MOST_KEPT = 1024;
    constexpr std::size_t MOST_KEPT_BYTES = 64 * 1024;
    if (text.size() <= MOST_KEPT_BYTES) {
      if (m_answers.size() >= MOST_KEPT || m_keptBytes + text.size() > MOST_KEPT_BYTES) {
        m_answers.clear();
        m_keptBytes = 0;
      }
      m_answers.emplace(text, answer);
      m_keptBytes += text.size();
    }
    return answer;
  }

 private:
  bool searchOnce(std::string_view text) const {
    try {
      return boost::regex_search(text.data(), text.data() + text.size(), m_expression,
                                 boost::match_not_dot_newline);
    } catch (const std::exception& e) {
      noteProblem("The logger pattern \"" + shortened(m_expression.str()) +
                  "\" was not searched in a logger name of " + std::to_string(text.size()) +
                  " bytes: " + e.what());
      return false;
    }
  }

  static std::string shortened(const std::string& text) {
    constexpr std::size_t SHOWN = 80;
    return text.size() <= SHOWN ? text : text.substr(0, SHOWN) + "...";
  }

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };

  boost::regex m_expression;
  mutable std::shared_mutex m_mutex;
  mutable std::unordered_map<std::string, bool, NameHash, std::equal_to<>> m_answers;
  mutable std::size_t m_keptBytes = 0;  // of the names in m_answers
};

namespace {

// Whether the length bytes at a and b are the same (a filter's middle is
// short: no call for it).
inline bool sameBytes(const char* a, const char* b, std::size_t length) {
  if (length > 8) return std::memcmp(a, b, length) == 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether part occurs in text. A record's filters are tested with every
// record, and most filters and messages are short: the places where part's
// first and last bytes both stand are found 16 at a time, and only those
// compared whole.
bool contains(const BasicString<Utf8>& text, const BasicString<Utf8>& part) {
  const std::size_t size = text.size();
  const std::size_t length = part.size();
  if (length <= 1) return length == 0 || std::memchr(text.data(), part[0], size) != nullptr;
  if (length > size) return false;
  const char* const data = text.data();
  const char* const middle = part.data() + 1;
  const std::size_t middleLength = length - 2;
  // Places at which part may begin: 0 to size - length.
  const std::size_t places = size - length + 1;
#if defined(__SSE2__)
  if (places >= 16) {
    const __m128i firsts = _mm_set1_epi8(part[0]);
    const __m128i lasts = _mm_set1_epi8(part[length - 1]);
    // The 16 places from at; the last block may overlap the one before it,
    // whose places are not looked at again.
    const auto found = [&](std::size_t at, unsigned skipped) {
      const __m128i begins = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const __m128i ends =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + length - 1));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(begins, firsts), _mm_cmpeq_epi8(ends, lasts))));
      mask &= ~((1u << skipped) - 1);
      for (; mask != 0; mask &= mask - 1) {
        const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
        if (sameBytes(data + place + 1, middle, middleLength)) return true;
      }
      return false;
    };
    std::size_t at = 0;
    for (; at + 16 <= places; at += 16) {
      if (found(at, 0)) return true;
    }
    return at != places && found(places - 16, static_cast<unsigned>(at - (places - 16)));
  }
#endif
  for (std::size_t at = 0; at < places; ++at) {
    const void* const next = std::memchr(data + at, part[0], places - at);
    if (next == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const char*>(next) - data);
    if (data[at + length - 1] == part[length - 1] && sameBytes(data + at + 1, middle, middleLength)) {
      return true;
    }
  }
  return false;
}

// A rule's one sink as a list: empty for a null sink.
GorlogRule::SinkList listOf(const GorlogRule::Sink& sink) {
  GorlogRule::SinkList list;
  if (sink) list.push_back(sink);
  return list;
}

}  // namespace

GorlogFilter::GorlogFilter() = default;
GorlogFilter::~GorlogFilter() = default;

bool GorlogFilter::matchLevel(GorlogLevel value) const {
  switch (levelMode) {
    case Single:
      return value == level;
    case Range:
      return minLevel <= value && value <= maxLevel;
    case List:
      for (GorlogLevel l : levels) {
        if (l == value) return true;
      }
      return false;
    case Any:
      return true;
  }
  return false;
}

bool GorlogFilter::match(const Rc::Pointer<GorlogItem>& item) {
  if (!enabled) return false;
  const GorlogItem& record = *item;
  if (!matchLevel(record.level)) return false;
  if (!record.message.empty() && !messageFilter.empty() &&
      !contains(record.message, messageFilter)) {
    return false;
  }
  if (!sourceFilter.empty()) {
    BasicString<Utf8> source = record.hostName;
    source += '|';
    source += record.appName;
    source += '|';
    source += record.loggerName;
    source += '|';
    source += std::to_string(record.processId);
    if (!contains(source, sourceFilter)) return false;
  }
  if (!traceFilter.empty()) {
    BasicString<Utf8> trace = record.callerFile;
    trace += '|';
    trace += std::to_string(record.callerLine);
    trace += '|';
    trace += record.callerMethod;
    if (!contains(trace, traceFilter)) return false;
  }
  return dataType == ANY_DATA_TYPE || !record.data || record.dataType == dataType;
}

int GorlogFilter::evaluate(const Rc::Pointer<GorlogItem>& item) {
  if (!match(item)) return 0;
  return action == Pass ? 1 : 2;
}

GorlogRule::GorlogRule(const BasicString<Utf8>& loggerPattern, const Sink& sink,
                       const BasicString<Utf8>& messageFilter,
                       const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                       FilterAction action, bool last, bool enabled, DataType dataType) {
  setCommon(loggerPattern, last, listOf(sink), Range, enabled, action, messageFilter, sourceFilter,
            traceFilter, dataType);
  minLevel = Info;
  maxLevel = Fatal;
}

GorlogRule::GorlogRule(const BasicString<Utf8>& loggerPattern, GorlogLevel level, const Sink& sink,
                       const BasicString<Utf8>& messageFilter,
                       const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                       FilterAction action, bool last, bool enabled, DataType dataType)
    : GorlogRule(loggerPattern, level, listOf(sink), messageFilter, sourceFilter, traceFilter,
                 action, last, enabled, dataType) {}

GorlogRule::GorlogRule(const BasicString<Utf8>& loggerPattern, GorlogLevel minLevel,
                       GorlogLevel maxLevel, const Sink& sink,
                       const BasicString<Utf8>& messageFilter,
                       const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                       FilterAction action, bool last, bool enabled, DataType dataType)
    : GorlogRule(loggerPattern, minLevel, maxLevel, listOf(sink), messageFilter, sourceFilter,
                 traceFilter, action, last, enabled, dataType) {}

GorlogRule::GorlogRule(const BasicString<Utf8>& loggerPattern,
                       const std::vector<GorlogLevel>& levels, const Sink& sink,
                       const BasicString<Utf8>& messageFilter,
                       const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                       FilterAction action, bool last, bool enabled, DataType dataType)
    : GorlogRule(loggerPattern, levels, listOf(sink), messageFilter, sourceFilter, traceFilter,
                 action, last, enabled, dataType) {}

GorlogRule::GorlogRule(const BasicString<Utf8>& loggerPattern, SinkList sinks,
                       const BasicString<Utf8>& messageFilter,
                       const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                       FilterAction action, bool last, bool enabled, DataType dataType) {
  setCommon(loggerPattern, last, std::move(sinks), Any, enabled, action, messageFilter,
            sourceFilter, traceFilter, dataType);
}

GorlogRule::GorlogRule(const BasicString<Utf8>& loggerPattern, GorlogLevel level, SinkList sinks,
                       const BasicString<Utf8>& messageFilter,
                       const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                       FilterAction action, bool last, bool enabled, DataType dataType)
    : GorlogRule(loggerPattern, std::move(sinks), messageFilter, sourceFilter, traceFilter, action,
                 last, enabled, dataType) {
  levelMode = Single;
  this->level = level;
}

GorlogRule::GorlogRule(const BasicString<Utf8>& loggerPattern, GorlogLevel minLevel,
                       GorlogLevel maxLevel, SinkList sinks, const BasicString<Utf8>& messageFilter,
                       const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                       FilterAction action, bool last, bool enabled, DataType dataType)
    : GorlogRule(loggerPattern, std::move(sinks), messageFilter, sourceFilter, traceFilter, action,
                 last, enabled, dataType) {
  levelMode = Range;
  this->minLevel = minLevel;
  this->maxLevel = maxLevel;
}

GorlogRule::GorlogRule(const BasicString<Utf8>& loggerPattern,
                       const std::vector<GorlogLevel>& levels, SinkList sinks,
                       const BasicString<Utf8>& messageFilter,
                       const BasicString<Utf8>& sourceFilter, const BasicString<Utf8>& traceFilter,
                       FilterAction action, bool last, bool enabled, DataType dataType)
    : GorlogRule(loggerPattern, std::move(sinks), messageFilter, sourceFilter, traceFilter, action,
                 last, enabled, dataType) {
  levelMode = List;
  this->levels = levels;
}

GorlogRule::~GorlogRule() = default;

void GorlogRule::setCommon(const BasicString<Utf8>& loggerPattern, bool isLast, SinkList list,
                           LevelMode mode, bool isEnabled, FilterAction filterAction,
                           const BasicString<Utf8>& message, const BasicString<Utf8>& source,
                           const BasicString<Utf8>& trace, DataType type) {
  setLoggerName(loggerPattern);
  last = isLast;
  sinks = std::move(list);
  levelMode = mode;
  enabled = isEnabled;
  action = filterAction;
  messageFilter = message;
  sourceFilter = source;
  traceFilter = trace;
  dataType = type;
}

void GorlogRule::setLoggerRegex(const BasicString<Utf8>& pattern) {
  loggerName = pattern;
  loggerRegex = nullptr;
  // "" and "*" apply to every logger through the name test alone; "" would
  // compile to an expression that also finds every name, "*" not at all.
  if (pattern.empty() || pattern == "*") return;
  try {
    loggerRegex = std::make_shared<const Private::LoggerPattern>(pattern.c_str());
  } catch (...) {
    loggerRegex = nullptr;
  }
}

bool GorlogRule::matchName(const BasicString<Utf8>& name) const {
  if (loggerName.empty() || loggerName == "*" || loggerName == name) return true;
  return loggerRegex && loggerRegex->search(name);
}

bool GorlogRule::match(const Rc::Pointer<GorlogItem>& item) {
  if (!enabled) return false;
  if (!matchName(item->loggerName)) return false;
  return GorlogFilter::match(item);
}

bool GorlogRule::matchRecord(const Rc::Pointer<GorlogItem>& item) {
  return GorlogFilter::match(item);
}

bool GorlogRule::match(const BasicString<Utf8>& name) const { return enabled && matchName(name); }

}  // namespace Gorlog
