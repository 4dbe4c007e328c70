#include "logging/logger.h"

#include <mutex>

#include "logging/manager.h"
#include "logging/router.h"

namespace Gorlog {

Gorlogger::Gorlogger(const BasicString<Utf8>& name) : m_name(name) {}

Gorlogger::~Gorlogger() = default;

void Gorlogger::setRules(const std::vector<Rc::Pointer<GorlogRule>>& rules) {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  m_rules = rules;
  m_levelCache.clear();
}

bool Gorlogger::isEnabled(GorlogLevel level) {
  std::lock_guard<System::Threading::Mutex> lock(m_mutex);
  const auto cached = m_levelCache.find(level);
  if (cached != m_levelCache.end()) return cached->second;
  bool answer = false;
  if (m_rules.empty()) {
    answer = level >= Info;
  } else {
    for (const Rc::Pointer<GorlogRule>& rule : m_rules) {
      if (rule->levelMode == Any) return true;  // not cached
      if (rule->matchLevel(level)) {
        answer = true;
        break;
      }
    }
  }
  m_levelCache.emplace(level, answer);
  return answer;
}

bool Gorlogger::wants(GorlogLevel level) {
  return GorlogManager::getInstance().enabled.load() && isEnabled(level);
}

void Gorlogger::log(const Rc::Pointer<GorlogItem>& item) {
  GorlogManager& manager = GorlogManager::getInstance();
  if (!manager.enabled.load()) return;
  GorlogItem& record = *item;
  if (!isEnabled(record.level)) return;
  record.loggerName = m_name;
  record.hostName = manager.hostName;
  record.userName = manager.userName;
  record.appName = manager.appName;
  record.processName = manager.processName;
  record.appVersion = manager.appVersion;
  record.logSequence = m_logCounter.fetch_add(1) + 1;
  {
    std::lock_guard<System::Threading::Mutex> lock(m_mutex);
    for (const Rc::Pointer<GorlogRule>& rule : m_rules) {
      const int verdict = rule->evaluate(item);
      if (verdict == 2) return;
      if (verdict == 1) break;
    }
  }
  const Rc::Pointer<GorlogRouter> router = manager.router;
  if (router) router->log(item);
}

void Gorlogger::log(GorlogLevel level, const BasicString<Utf8>& message,
                    const BasicString<Utf8>& callerMethod, const BasicString<Utf8>& callerFile,
                    unsigned long long callerLine) {
  if (!wants(level)) return;
  log(Rc::Pointer<GorlogItem>(
      Rc::Heap<GorlogItem>::create(level, message, callerMethod, callerFile, callerLine)));
}

void Gorlogger::log(const Rc::Pointer<ByteBuffer>& data, DataType dataType,
                    const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                    const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  if (!wants(Data)) return;
  log(Rc::Pointer<GorlogItem>(
      Rc::Heap<GorlogItem>::create(data, dataType, message, callerMethod, callerFile, callerLine)));
}

void Gorlogger::logDebug(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                         const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Debug, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logInfo(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                        const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Info, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logWarn(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                        const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Warn, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logError(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                         const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Error, message, callerMethod, callerFile, callerLine);
}

void Gorlogger::logFatal(const BasicString<Utf8>& message, const BasicString<Utf8>& callerMethod,
                         const BasicString<Utf8>& callerFile, unsigned long long callerLine) {
  log(Fatal, message, callerMethod, callerFile, callerLine);
}

}  // namespace Gorlog
