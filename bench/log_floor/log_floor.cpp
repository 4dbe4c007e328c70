// The floor of log()'s own work, step by step: Node-API functions that take
// log()'s five arguments (level, message, method, file, line) and each do
// one step more than the one before.
//
//   const floor = require('<build>/bench/log_floor/log_floor.node');
//   floor.open('/tmp/floor.log');               // where the writing steps write
//   floor.locked(30, 'message', 'fn', 'a.js', 7);
//   floor.close();                              // writes what is buffered
//
//   empty    the call and its five arguments, a boolean back
//   typed    + the type of each argument checked (napi_typeof)
//   copied   + the two numbers read and the three strings copied out
//   row      + a time stamp and the CSV row of the record, made in a buffer
//   written  + the buffer written to the file (write(2)) per 64 KiB
//   locked   + one mutex held around the time stamp, row and write
//
// The row is the one gorlog's default layout writes: local date and time
// to the millisecond, message, level name, logger, file, method, line and
// thread id, each between double quotes (a quote inside doubled). Made for
// the benchmark alone, with no error reporting beyond a status. Each
// environment (the main thread, each worker) copies its arguments into
// buffers of its own; the rows go to one buffer and file, which `locked`
// alone guards (so only it may be called from several threads at once).
// The buffer grows to hold a row of any size: what is buffered is written
// out first (the writing steps) or dropped (`row`, which writes nothing).

#include <fcntl.h>
#include <node_api.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr std::size_t ARGUMENTS = 5;
// Bytes gathered before each write(2).
constexpr std::size_t BATCH = 64 * 1024;
// Room past a batch for the row that ends it; a longer row makes the
// buffer grow.
constexpr std::size_t ROW_ROOM = 64 * 1024;

// A string argument copied into a buffer kept from call to call.
struct Text {
  std::size_t room = 1024;
  std::unique_ptr<char[]> bytes = std::make_unique<char[]>(1024 + 1);
  std::size_t length = 0;

  bool read(napi_env env, napi_value value) {
    if (napi_get_value_string_utf8(env, value, bytes.get(), room + 1, &length) != napi_ok) {
      return false;
    }
    if (room - length >= 4) return true;
    // Only whole characters are copied: the text may go on.
    std::size_t whole = 0;
    if (napi_get_value_string_utf8(env, value, nullptr, 0, &whole) != napi_ok) return false;
    if (whole == length) return true;
    room = whole;
    bytes = std::make_unique<char[]>(room + 1);
    return napi_get_value_string_utf8(env, value, bytes.get(), room + 1, &length) == napi_ok;
  }
};

// One environment's arguments, copied.
struct Arguments {
  Text message;
  Text method;
  Text file;
  std::uint32_t level = 0;
  std::uint32_t line = 0;
  int tid = static_cast<int>(syscall(SYS_gettid));
};

// The rows and their file, shared by every environment.
struct Output {
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(BATCH + ROW_ROOM);
  std::size_t capacity = BATCH + ROW_ROOM;
  std::size_t used = 0;
  int fd = -1;
  // The local date and time up to the second, made once a second.
  long long second = -1;
  char secondText[32] = {};
  std::size_t secondLength = 0;
  std::mutex mutex;
};

Output& output() {
  static Output* const instance = new Output;
  return *instance;
}

void deleteArguments(napi_env, void* data, void*) { delete static_cast<Arguments*>(data); }

// The calling environment's arguments, made at its first call.
Arguments* argumentsOf(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  if (data != nullptr) return static_cast<Arguments*>(data);
  auto* made = new Arguments;
  if (napi_set_instance_data(env, made, deleteArguments, nullptr) != napi_ok) {
    delete made;
    return nullptr;
  }
  return made;
}

bool getArguments(napi_env env, napi_callback_info info, napi_value* values) {
  std::size_t count = ARGUMENTS;
  return napi_get_cb_info(env, info, &count, values, nullptr, nullptr) == napi_ok;
}

bool typesAre(napi_env env, const napi_value* values) {
  static constexpr napi_valuetype WANTED[ARGUMENTS] = {napi_number, napi_string, napi_string,
                                                       napi_string, napi_number};
  for (std::size_t i = 0; i < ARGUMENTS; ++i) {
    napi_valuetype type;
    if (napi_typeof(env, values[i], &type) != napi_ok || type != WANTED[i]) {
      napi_throw_type_error(env, nullptr, "wrong argument type");
      return false;
    }
  }
  return true;
}

bool copyArguments(napi_env env, const napi_value* values, Arguments& s) {
  return napi_get_value_uint32(env, values[0], &s.level) == napi_ok &&
         s.message.read(env, values[1]) && s.method.read(env, values[2]) &&
         s.file.read(env, values[3]) && napi_get_value_uint32(env, values[4], &s.line) == napi_ok;
}

char* quoted(char* at, const char* text, std::size_t length) {
  *at++ = '"';
  const char* end = text + length;
  while (const char* quote = static_cast<const char*>(std::memchr(text, '"', end - text))) {
    std::memcpy(at, text, quote + 1 - text);
    at += quote + 1 - text;
    *at++ = '"';
    text = quote + 1;
  }
  std::memcpy(at, text, end - text);
  at += end - text;
  *at++ = '"';
  return at;
}

const char* levelName(std::uint32_t level, std::size_t& length) {
  switch (level & 0xFF) {
    case 20: length = 5; return "Debug";
    case 30: length = 4; return "Info";
    case 40: length = 4; return "Warn";
    case 50: length = 5; return "Error";
    default: length = 5; return "Fatal";
  }
}

void writeOut(Output& o) {
  std::size_t done = 0;
  while (done < o.used) {
    const ssize_t n = ::write(o.fd, o.buffer.get() + done, o.used - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  o.used = 0;
}

// The time stamp and the row, appended to the buffer. Without room for
// the longest row these arguments can make, what is buffered is written
// out first (writes) or dropped, and a buffer too small grows.
void appendRow(Output& o, const Arguments& s, bool writes) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != o.second) {
    tm local;
    localtime_r(&now.tv_sec, &local);
    o.secondLength = std::strftime(o.secondText, sizeof o.secondText, "%Y/%m/%d %H:%M:%S.", &local);
    o.second = now.tv_sec;
  }
  const std::size_t longest = s.message.length * 2 + s.method.length * 2 + s.file.length * 2 + 128;
  if (o.used + longest > o.capacity) {
    if (writes) {
      writeOut(o);
    } else {
      o.used = 0;
    }
  }
  if (longest > o.capacity) {
    o.capacity = longest + BATCH;
    o.buffer = std::make_unique<char[]>(o.capacity);
  }
  char* at = o.buffer.get() + o.used;
  *at++ = '"';
  std::memcpy(at, o.secondText, o.secondLength);
  at += o.secondLength;
  const unsigned millisecond = static_cast<unsigned>(now.tv_nsec / 1000000);
  *at++ = static_cast<char>('0' + millisecond / 100);
  *at++ = static_cast<char>('0' + millisecond / 10 % 10);
  *at++ = static_cast<char>('0' + millisecond % 10);
  *at++ = '"';
  *at++ = ',';
  at = quoted(at, s.message.bytes.get(), s.message.length);
  *at++ = ',';
  std::size_t length;
  const char* level = levelName(s.level, length);
  at = quoted(at, level, length);
  *at++ = ',';
  at = quoted(at, "bench", 5);
  *at++ = ',';
  at = quoted(at, s.file.bytes.get(), s.file.length);
  *at++ = ',';
  at = quoted(at, s.method.bytes.get(), s.method.length);
  *at++ = ',';
  *at++ = '"';
  at = std::to_chars(at, at + 16, s.line).ptr;
  *at++ = '"';
  *at++ = ',';
  *at++ = '"';
  at = std::to_chars(at, at + 16, s.tid).ptr;
  *at++ = '"';
  *at++ = '\n';
  o.used = static_cast<std::size_t>(at - o.buffer.get());
}

void appendAndWrite(Output& o, const Arguments& s) {
  appendRow(o, s, true);
  if (o.used >= BATCH) writeOut(o);
}

napi_value result(napi_env env, bool value) {
  napi_value answer = nullptr;
  napi_get_boolean(env, value, &answer);
  return answer;
}

napi_value Empty(napi_env env, napi_callback_info info) {
  napi_value values[ARGUMENTS];
  if (!getArguments(env, info, values)) return nullptr;
  return result(env, true);
}

napi_value Typed(napi_env env, napi_callback_info info) {
  napi_value values[ARGUMENTS];
  if (!getArguments(env, info, values) || !typesAre(env, values)) return nullptr;
  return result(env, true);
}

// The arguments checked and copied; null when they could not be.
Arguments* copied(napi_env env, napi_callback_info info) {
  napi_value values[ARGUMENTS];
  Arguments* s = argumentsOf(env);
  if (s == nullptr || !getArguments(env, info, values) || !typesAre(env, values) ||
      !copyArguments(env, values, *s)) {
    return nullptr;
  }
  return s;
}

napi_value Copied(napi_env env, napi_callback_info info) {
  if (copied(env, info) == nullptr) return nullptr;
  return result(env, true);
}

napi_value Row(napi_env env, napi_callback_info info) {
  const Arguments* s = copied(env, info);
  if (s == nullptr) return nullptr;
  appendRow(output(), *s, false);
  return result(env, true);
}

napi_value Written(napi_env env, napi_callback_info info) {
  const Arguments* s = copied(env, info);
  if (s == nullptr) return nullptr;
  appendAndWrite(output(), *s);
  return result(env, true);
}

napi_value Locked(napi_env env, napi_callback_info info) {
  const Arguments* s = copied(env, info);
  if (s == nullptr) return nullptr;
  Output& o = output();
  const std::lock_guard<std::mutex> lock(o.mutex);
  appendAndWrite(o, *s);
  return result(env, true);
}

// open(path): the file the writing steps append to (created or emptied).
napi_value Open(napi_env env, napi_callback_info info) {
  std::size_t count = 1;
  napi_value value;
  if (napi_get_cb_info(env, info, &count, &value, nullptr, nullptr) != napi_ok) return nullptr;
  char path[4096];
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, path, sizeof path, &length) != napi_ok) return nullptr;
  Output& o = output();
  const std::lock_guard<std::mutex> lock(o.mutex);
  if (o.fd >= 0) ::close(o.fd);
  o.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  o.used = 0;
  return result(env, o.fd >= 0);
}

// close(): writes what is buffered and closes the file.
napi_value Close(napi_env env, napi_callback_info) {
  Output& o = output();
  const std::lock_guard<std::mutex> lock(o.mutex);
  if (o.fd >= 0) {
    writeOut(o);
    ::close(o.fd);
    o.fd = -1;
  }
  return result(env, true);
}

}  // namespace

NAPI_MODULE_INIT() {
  const struct {
    const char* name;
    napi_callback callback;
  } functions[] = {
      {"empty", Empty},     {"typed", Typed},   {"copied", Copied}, {"row", Row},
      {"written", Written}, {"locked", Locked}, {"open", Open},     {"close", Close},
  };
  for (const auto& function : functions) {
    napi_value value;
    if (napi_create_function(env, function.name, NAPI_AUTO_LENGTH, function.callback, nullptr,
                             &value) != napi_ok ||
        napi_set_named_property(env, exports, function.name, value) != napi_ok) {
      return nullptr;
    }
  }
  return exports;
}
