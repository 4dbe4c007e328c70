// The module "gorlog": six synchronous functions on the exports object.
//
//   const gorlog = require('./gorlog.node');
//   gorlog.initialize('1.2.0', '', '/var/log/app', '/etc/app');   // true
//   gorlog.enableLogger('main', true);                            // true
//   gorlog.log(30, 'hello', 'main', 'app.js', 7);                 // true
//   gorlog.flushAll();                                            // true
//   gorlog.exit();
//   gorlog.getLastError();                                        // ''
//
// Engine failures never throw: they return false and leave a text for
// getLastError. Only an argument of the wrong type throws, a TypeError, and
// then nothing is called in the engine.

#include <napi.h>

#include <memory>
#include <string>

#include "logging/thread_buffer.h"
#include "node/log_manager.h"

namespace LogManager {

namespace {

// What a wrapper gives back when an argument could not be converted: no
// value, so that Node throws the pending TypeError.
bool conversionFailed(const Napi::Env& env) { return env.IsExceptionPending(); }

std::string textArgument(const Napi::CallbackInfo& info, size_t position) {
  return info[position].As<Napi::String>().Utf8Value();
}

// A text argument converted into a buffer that keeps its capacity from
// call to call: one conversion, and no allocation once the text has fit
// before.
class TextArgument {
 public:
  // False, with the pending TypeError, when the argument is no string.
  bool convert(const Napi::CallbackInfo& info, size_t position) {
    const napi_env env = info.Env();
    const napi_value value = info[position];
    // One long text does not keep its memory for the thread's life.
    Gorlog::trimKept(m_text);
    size_t copied = 0;
    napi_status status = napi_get_value_string_utf8(env, value, m_bytes.get(), m_room + 1, &copied);
    NAPI_THROW_IF_FAILED(env, status, false);
    // Only whole characters are copied, each at most 4 bytes: with less
    // room than that left, the text may go on.
    if (m_room - copied < 4) {
      size_t length = 0;
      status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
      NAPI_THROW_IF_FAILED(env, status, false);
      if (length > copied) {
        m_bytes = std::make_unique_for_overwrite<char[]>(length + 1);
        m_room = length;
        status = napi_get_value_string_utf8(env, value, m_bytes.get(), m_room + 1, &copied);
        NAPI_THROW_IF_FAILED(env, status, false);
      }
    }
    m_text.clear();
    m_text.append(m_bytes.get(), copied);
    if (m_room > Gorlog::KEPT_BUFFER_BYTES) {
      m_bytes = std::make_unique_for_overwrite<char[]>(INITIAL_ROOM + 1);
      m_room = INITIAL_ROOM;
    }
    return true;
  }
  const std::string& text() const { return m_text; }

 private:
  static constexpr size_t INITIAL_ROOM = 256;

  size_t m_room = INITIAL_ROOM;  // bytes of text m_bytes holds, its NUL apart
  std::unique_ptr<char[]> m_bytes = std::make_unique_for_overwrite<char[]>(INITIAL_ROOM + 1);
  std::string m_text;
};

unsigned int numberArgument(const Napi::CallbackInfo& info, size_t position) {
  return info[position].As<Napi::Number>().Uint32Value();
}

}  // namespace

Napi::Value InitializeWrapped(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  const std::string appVersion = textArgument(info, 0);
  const std::string sessionGuid = textArgument(info, 1);
  const std::string logRootFolder = textArgument(info, 2);
  const std::string configFolder = textArgument(info, 3);
  if (conversionFailed(env)) return Napi::Value();
  return Napi::Boolean::New(env, initialize(appVersion, sessionGuid, logRootFolder, configFolder));
}

Napi::Value EnableLoggerWrapped(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  const std::string name = textArgument(info, 0);
  const bool enable = info[1].As<Napi::Boolean>().Value();
  if (conversionFailed(env)) return Napi::Value();
  return Napi::Boolean::New(env, enableLogger(name, enable));
}

Napi::Value LogWrapped(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  // The level is the low 8 bits of the number: 286 is 30.
  const auto level = static_cast<signed char>(numberArgument(info, 0) & 0xFF);
  // Each thread's own buffers: a call allocates nothing for its texts.
  struct Texts {
    TextArgument message;
    TextArgument callerMethod;
    TextArgument callerFile;
  };
  thread_local Texts texts;
  if (conversionFailed(env) || !texts.message.convert(info, 1) ||
      !texts.callerMethod.convert(info, 2) || !texts.callerFile.convert(info, 3)) {
    return Napi::Value();
  }
  const unsigned int callerLine = numberArgument(info, 4);
  if (conversionFailed(env)) return Napi::Value();
  return Napi::Boolean::New(env, log(level, texts.message.text(), texts.callerMethod.text(),
                                     texts.callerFile.text(), callerLine));
}

Napi::Value FlushAllWrapped(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), flushAll());
}

void ExitWrapped(const Napi::CallbackInfo&) { exit(); }

Napi::Value GetLastErrorWrapped(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), getLastError());
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("initialize", Napi::Function::New(env, InitializeWrapped));
  exports.Set("enableLogger", Napi::Function::New(env, EnableLoggerWrapped));
  exports.Set("log", Napi::Function::New(env, LogWrapped));
  exports.Set("flushAll", Napi::Function::New(env, FlushAllWrapped));
  exports.Set("exit", Napi::Function::New(env, ExitWrapped));
  exports.Set("getLastError", Napi::Function::New(env, GetLastErrorWrapped));
  return exports;
}

}  // namespace LogManager

namespace {

Napi::Object InitAll(Napi::Env env, Napi::Object exports) {
  return LogManager::Init(env, exports);
}

napi_value __napi_InitAll(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, InitAll);
}

napi_module _module = {
    1,                    // version
    0,                    // flags
    "../gorlogger/main",  // file name
    __napi_InitAll,
    "gorlog",
    nullptr,
    {nullptr, nullptr, nullptr, nullptr},
};

// Hands the module to Node-API when the library is loaded.
__attribute__((constructor)) void _register_gorlog() { napi_module_register(&_module); }

}  // namespace
