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
// the benchmark alone: one thread, no error reporting beyond a status.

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
// The longest row made without a write in between: what is buffered goes
// out first when a row may not fit.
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

struct State {
  Text message;
  Text method;
  Text file;
  std::uint32_t level = 0;
  std::uint32_t line = 0;
  // The output buffer and its file.
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(BATCH + ROW_ROOM);
  std::size_t used = 0;
  int fd = -1;
  // The local date and time up to the second, made once a second.
  long long second = -1;
  char secondText[32] = {};
  std::size_t secondLength = 0;
  int tid = static_cast<int>(syscall(SYS_gettid));
  std::mutex mutex;
};

State& state() {
  static State* const instance = new State;
  return *instance;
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

bool copyArguments(napi_env env, const napi_value* values, State& s) {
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

// The time stamp and the row, appended to the buffer.
void appendRow(State& s) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != s.second) {
    tm local;
    localtime_r(&now.tv_sec, &local);
    s.secondLength = std::strftime(s.secondText, sizeof s.secondText, "%Y/%m/%d %H:%M:%S.", &local);
    s.second = now.tv_sec;
  }
  const std::size_t longest = s.message.length * 2 + s.method.length * 2 + s.file.length * 2 + 128;
  if (s.used + longest > BATCH + ROW_ROOM) s.used = 0;  // (the steps without a write)
  char* at = s.buffer.get() + s.used;
  *at++ = '"';
  std::memcpy(at, s.secondText, s.secondLength);
  at += s.secondLength;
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
  s.used = static_cast<std::size_t>(at - s.buffer.get());
}

void writeOut(State& s) {
  std::size_t done = 0;
  while (done < s.used) {
    const ssize_t n = ::write(s.fd, s.buffer.get() + done, s.used - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  s.used = 0;
}

void appendAndWrite(State& s) {
  appendRow(s);
  if (s.used >= BATCH) writeOut(s);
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

napi_value Copied(napi_env env, napi_callback_info info) {
  napi_value values[ARGUMENTS];
  State& s = state();
  if (!getArguments(env, info, values) || !typesAre(env, values) ||
      !copyArguments(env, values, s)) {
    return nullptr;
  }
  return result(env, true);
}

napi_value Row(napi_env env, napi_callback_info info) {
  napi_value values[ARGUMENTS];
  State& s = state();
  if (!getArguments(env, info, values) || !typesAre(env, values) ||
      !copyArguments(env, values, s)) {
    return nullptr;
  }
  appendRow(s);
  return result(env, true);
}

napi_value Written(napi_env env, napi_callback_info info) {
  napi_value values[ARGUMENTS];
  State& s = state();
  if (!getArguments(env, info, values) || !typesAre(env, values) ||
      !copyArguments(env, values, s)) {
    return nullptr;
  }
  appendAndWrite(s);
  return result(env, true);
}

napi_value Locked(napi_env env, napi_callback_info info) {
  napi_value values[ARGUMENTS];
  State& s = state();
  if (!getArguments(env, info, values) || !typesAre(env, values) ||
      !copyArguments(env, values, s)) {
    return nullptr;
  }
  const std::lock_guard<std::mutex> lock(s.mutex);
  appendAndWrite(s);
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
  State& s = state();
  s.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  s.used = 0;
  return result(env, s.fd >= 0);
}

// close(): writes what is buffered and closes the file.
napi_value Close(napi_env env, napi_callback_info) {
  State& s = state();
  if (s.fd >= 0) {
    writeOut(s);
    ::close(s.fd);
    s.fd = -1;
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
