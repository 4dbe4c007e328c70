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

#include "node/log_manager.h"

namespace LogManager {

namespace {

// What a wrapper gives back when an argument could not be converted: no
// value, so that Node throws the pending TypeError.
bool conversionFailed(const Napi::Env& env) { return env.IsExceptionPending(); }

std::string textArgument(const Napi::CallbackInfo& info, size_t position) {
  return info[position].As<Napi::String>().Utf8Value();
}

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
  const std::string message = textArgument(info, 1);
  const std::string callerMethod = textArgument(info, 2);
  const std::string callerFile = textArgument(info, 3);
  const unsigned int callerLine = numberArgument(info, 4);
  if (conversionFailed(env)) return Napi::Value();
  return Napi::Boolean::New(env, log(level, message, callerMethod, callerFile, callerLine));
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
