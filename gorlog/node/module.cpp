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
// getLastError. Only an argument of the wrong type throws, a TypeError
// naming the function and the argument ("log: argument 5 (line) must be a
// number"), and then nothing is called in the engine. No type is asked
// beforehand: the conversion itself tells a value of another type.
//
// Written against Node-API's C functions alone, each status checked: while
// a worker is torn down, calls into JavaScript fail, and a failed throw is
// then given up quietly rather than ending the process. Node finds the
// module through its exported init function on every load in every
// environment (main thread or worker), also when the library is already
// loaded; the library stays loaded once it is (see CMakeLists.txt), as the
// engine and its writer threads are process-wide.

#include <node_api.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "logging/thread_buffer.h"
#include "node/log_manager.h"

namespace LogManager {

namespace {

constexpr std::size_t MOST_ARGUMENTS = 5;

// A call's arguments; a position beyond those given reads as undefined
// (napi_get_cb_info fills them so), and the data the function was made with.
struct Arguments {
  napi_value values[MOST_ARGUMENTS] = {};
  void* data = nullptr;
};

// Throws a TypeError, unless an exception is already pending or the
// environment can no longer run JavaScript (a worker being terminated):
// then the call just returns with no result.
void throwTypeError(napi_env env, const std::string& text) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return;
  // A status other than napi_ok means nothing can be thrown any more.
  napi_throw_type_error(env, nullptr, text.c_str());
}

bool readArguments(napi_env env, napi_callback_info info, Arguments& arguments) {
  std::size_t count = MOST_ARGUMENTS;
  return napi_get_cb_info(env, info, &count, arguments.values, nullptr, &arguments.data) ==
         napi_ok;
}

// One argument of one function, for the conversions and their messages.
struct Parameter {
  const char* function;
  std::size_t position;  // from 0
  const char* name;
};

// The conversion's own answer tells a value of another type: no type is
// asked beforehand. A status of the wrong type throws the TypeError naming
// the argument; any other failure returns with nothing thrown.
bool converted(napi_env env, napi_status status, napi_status wrongType, const Parameter& parameter,
               const char* typeName) {
  if (status == napi_ok) return true;
  if (status == wrongType) {
    throwTypeError(env, std::string(parameter.function) + ": argument " +
                            std::to_string(parameter.position + 1) + " (" + parameter.name +
                            ") must be a " + typeName);
  }
  return false;
}

bool numberArgument(napi_env env, const Arguments& arguments, const Parameter& parameter,
                    unsigned int& number) {
  std::uint32_t value = 0;
  if (!converted(env, napi_get_value_uint32(env, arguments.values[parameter.position], &value),
                 napi_number_expected, parameter, "number")) {
    return false;
  }
  number = value;
  return true;
}

bool booleanArgument(napi_env env, const Arguments& arguments, const Parameter& parameter,
                     bool& flag) {
  return converted(env, napi_get_value_bool(env, arguments.values[parameter.position], &flag),
                   napi_boolean_expected, parameter, "boolean");
}

// The bytes a buffer holds past its text's room: a text's end is looked
// for 16 bytes at a time.
constexpr std::size_t PADDING = 16;

// The length of the text up to its first NUL character: bytes read 16 at
// a time, text readable up to its length rounded up to 16.
std::size_t lengthBeforeNul(const char* text, std::size_t length) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t at = 0; at < length; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)));
    if (mask != 0) return std::min(length, at + static_cast<std::size_t>(__builtin_ctz(mask)));
  }
  return length;
#else
  return ::strnlen(text, length);
#endif
}

// A text argument copied once, out of its JavaScript string, into a buffer
// that keeps its capacity from call to call: no allocation once the text
// has fit before. The text reaches the engine up to its first NUL
// character.
class TextArgument {
 public:
  // False when the argument is no string (with the TypeError thrown) or
  // could not be read.
  bool convert(napi_env env, const Arguments& arguments, const Parameter& parameter) {
    const napi_value value = arguments.values[parameter.position];
    if (m_room > Gorlog::KEPT_BUFFER_BYTES) {
      // One long text does not keep its memory for the environment's life.
      m_bytes = bytes(INITIAL_ROOM);
      m_room = INITIAL_ROOM;
    }
    if (!converted(env, napi_get_value_string_utf8(env, value, m_bytes.get(), m_room + 1, &m_length),
                   napi_string_expected, parameter, "string")) {
      return false;
    }
    // Only whole characters are copied, each at most 4 bytes: with less
    // room than that left, the text may go on.
    if (m_room - m_length < 4) {
      size_t length = 0;
      if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return false;
      if (length > m_length) {
        m_bytes = bytes(length);
        m_room = length;
        if (napi_get_value_string_utf8(env, value, m_bytes.get(), m_room + 1, &m_length) !=
            napi_ok) {
          return false;
        }
      }
    }
    m_length = lengthBeforeNul(m_bytes.get(), m_length);
    return true;
  }
  std::string_view text() const { return std::string_view(m_bytes.get(), m_length); }

 private:
  static constexpr size_t INITIAL_ROOM = 256;

  // Room for a text of room bytes, its NUL and the padding, zeroed once
  // here: the end of a text is looked for 16 bytes at a time, and every
  // byte read so is then one written before.
  static std::unique_ptr<char[]> bytes(std::size_t room) {
    return std::make_unique<char[]>(room + 1 + PADDING);
  }

  size_t m_room = INITIAL_ROOM;  // bytes of text m_bytes holds, its NUL apart
  std::unique_ptr<char[]> m_bytes = bytes(INITIAL_ROOM);
  size_t m_length = 0;
};

// Each environment's own buffers, kept as its instance data (freed when
// the environment ends) and handed to its functions as their data: a call
// allocates nothing for its texts.
struct Texts {
  TextArgument message;
  TextArgument callerMethod;
  TextArgument callerFile;
  TextArgument other[4];  // initialize's and enableLogger's
};

Texts* textsOf(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<Texts*>(data);
}

napi_value booleanResult(napi_env env, bool value) {
  napi_value result = nullptr;
  if (napi_get_boolean(env, value, &result) != napi_ok) return nullptr;
  return result;
}

}  // namespace

napi_value InitializeWrapped(napi_env env, napi_callback_info info) {
  Arguments arguments;
  if (!readArguments(env, info, arguments)) return nullptr;
  Texts* const texts = static_cast<Texts*>(arguments.data);
  static constexpr const char* NAMES[4] = {"appVersion", "sessionGuid", "logRootFolder",
                                           "configFolder"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!texts->other[i].convert(env, arguments, {"initialize", i, NAMES[i]})) return nullptr;
  }
  return booleanResult(env, initialize(std::string(texts->other[0].text()),
                                       std::string(texts->other[1].text()),
                                       std::string(texts->other[2].text()),
                                       std::string(texts->other[3].text())));
}

napi_value EnableLoggerWrapped(napi_env env, napi_callback_info info) {
  Arguments arguments;
  if (!readArguments(env, info, arguments)) return nullptr;
  Texts* const texts = static_cast<Texts*>(arguments.data);
  bool enable = false;
  if (!texts->other[0].convert(env, arguments, {"enableLogger", 0, "name"}) ||
      !booleanArgument(env, arguments, {"enableLogger", 1, "enable"}, enable)) {
    return nullptr;
  }
  return booleanResult(env, enableLogger(texts->other[0].text(), enable));
}

napi_value LogWrapped(napi_env env, napi_callback_info info) {
  Arguments arguments;
  if (!readArguments(env, info, arguments)) return nullptr;
  Texts* const texts = static_cast<Texts*>(arguments.data);
  unsigned int level = 0;
  unsigned int callerLine = 0;
  if (!numberArgument(env, arguments, {"log", 0, "level"}, level) ||
      !texts->message.convert(env, arguments, {"log", 1, "message"}) ||
      !texts->callerMethod.convert(env, arguments, {"log", 2, "method"}) ||
      !texts->callerFile.convert(env, arguments, {"log", 3, "file"}) ||
      !numberArgument(env, arguments, {"log", 4, "line"}, callerLine)) {
    return nullptr;
  }
  // The level is the low 8 bits of the number: 286 is 30.
  const auto shortLevel = static_cast<signed char>(level & 0xFF);
  return booleanResult(env, log(shortLevel, texts->message.text(), texts->callerMethod.text(),
                                texts->callerFile.text(), callerLine));
}

napi_value FlushAllWrapped(napi_env env, napi_callback_info) {
  return booleanResult(env, flushAll());
}

napi_value ExitWrapped(napi_env, napi_callback_info) {
  exit();
  return nullptr;
}

napi_value GetLastErrorWrapped(napi_env env, napi_callback_info) {
  const std::string text = getLastError();
  napi_value result = nullptr;
  if (napi_create_string_utf8(env, text.data(), text.size(), &result) != napi_ok) return nullptr;
  return result;
}

// Puts the six functions on exports; null, with nothing thrown, when the
// environment is going away meanwhile.
napi_value Init(napi_env env, napi_value exports) {
  // A second load in the same environment keeps the buffers it has.
  if (textsOf(env) == nullptr) {
    auto texts = std::make_unique<Texts>();
    const napi_finalize free = [](napi_env, void* data, void*) { delete static_cast<Texts*>(data); };
    if (napi_set_instance_data(env, texts.get(), free, nullptr) != napi_ok) return nullptr;
    texts.release();
  }
  const struct {
    const char* name;
    napi_callback callback;
  } functions[] = {
      {"initialize", InitializeWrapped}, {"enableLogger", EnableLoggerWrapped},
      {"log", LogWrapped},               {"flushAll", FlushAllWrapped},
      {"exit", ExitWrapped},             {"getLastError", GetLastErrorWrapped},
  };
  Texts* const texts = textsOf(env);
  if (texts == nullptr) return nullptr;
  for (const auto& function : functions) {
    napi_value value = nullptr;
    if (napi_create_function(env, nullptr, 0, function.callback, texts, &value) != napi_ok ||
        napi_set_named_property(env, exports, function.name, value) != napi_ok) {
      return nullptr;
    }
  }
  return exports;
}

}  // namespace LogManager

NAPI_MODULE_INIT() { return LogManager::Init(env, exports); }
