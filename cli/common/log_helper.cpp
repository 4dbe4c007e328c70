#include "log_helper.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>
#include <stdexcept>

#include "atomic_file.h"
#include "held_secrets.h"
#include "constants.h"
#include "json.h"
#include "utils.h"

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;
using Severity = boost::log::trivial::severity_level;

namespace {

constexpr std::uintmax_t ROTATION_SIZE = 10 * 1024 * 1024;

// The run's log files. The folder is checked to be ours before the first file
// is opened, and every file is opened for appending without following a
// link, so nothing planted under a file name in a shared folder can turn a
// run's records into writes elsewhere.
class LogFileBackend : public sinks::basic_formatted_sink_backend<char, sinks::synchronized_feeding> {
 public:
  ~LogFileBackend() { closeFile(); }

  // pattern: folder + "/" + file-name pattern with %Y %m %d %H %M %S and
  // %<width>N, the file counter of the run.
  void setPattern(const std::string& pattern) { m_pattern = pattern; }
  void setRotationSize(std::uintmax_t size) { m_rotationSize = size; }
  const std::string& currentFileName() const { return m_current; }

  void consume(const logging::record_view&, const std::string& formatted) {
    std::string line = formatted;
    if (line.empty() || line.back() != '\n') line += '\n';
    if (m_fd >= 0 && m_written + line.size() >= m_rotationSize) closeFile();
    if (m_fd < 0 && !openFile()) return;  // the record is lost
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(m_fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data += n;
      left -= static_cast<std::size_t>(n);
      m_written += static_cast<std::uintmax_t>(n);
    }
  }

  void flush() {}

 private:
  std::string fileName() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string name;
    for (std::size_t i = 0; i < m_pattern.size(); ++i) {
      const char c = m_pattern[i];
      if (c != '%' || i + 1 == m_pattern.size()) {
        name += c;
        continue;
      }
      std::size_t j = i + 1;
      int width = 0;
      while (j < m_pattern.size() && m_pattern[j] >= '0' && m_pattern[j] <= '9') width = width * 10 + (m_pattern[j++] - '0');
      if (j < m_pattern.size() && m_pattern[j] == 'N') {
        std::string counter = std::to_string(m_counter);
        if (counter.size() < static_cast<std::size_t>(width)) counter.insert(0, width - counter.size(), '0');
        name += counter;
      } else if (j < m_pattern.size() && width == 0 && std::strchr("YmdHMS", m_pattern[j]) != nullptr) {
        char field[16];
        const char format[3] = {'%', m_pattern[j], '\0'};
        std::strftime(field, sizeof field, format, &local);
        name += field;
      } else {
        name.append(m_pattern, i, j - i + 1);
      }
      i = j;
    }
    return name;
  }

  bool openFile() {
    const std::string name = fileName();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return false;
    }
    m_fd = fd;
    m_written = static_cast<std::uintmax_t>(info.st_size);
    m_current = name;
    ++m_counter;
    return true;
  }

  void closeFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  std::string m_pattern;
  std::uintmax_t m_rotationSize = ROTATION_SIZE;
  int m_fd = -1;
  std::uintmax_t m_written = 0;
  unsigned m_counter = 0;
  std::string m_current;
};

using FileSink = sinks::synchronous_sink<LogFileBackend>;

boost::shared_ptr<FileSink> fileSinkSink = boost::make_shared<FileSink>();

// Longer texts (a whole answer or file quoted by mistake) are cut: no record
// costs the log more than this.
constexpr std::size_t RECORD_MAX_BYTES = 64 * 1024;

void writeWholeRecord(Severity level, const std::string& text);

void writeRecord(Severity level, const std::string& text) {
  // No record holds a secret the process holds, in any form, nor the value
  // of a secret member of an answer it quotes, whoever wrote the line (the
  // one mask, Utils::maskSecrets, on the kept part); a
  // longer text is cut (with a short note of the whole size). Its control
  // characters are escaped: one record is one line, and no text (an
  // argument, an answer) can split it or forge another.
  writeWholeRecord(level, Utils::printable(Utils::maskedExcerpt(text, RECORD_MAX_BYTES - 128)));
}

void writeWholeRecord(Severity level, const std::string& text) {
  try {
    auto& logger = logging::trivial::logger::get();
    logging::record rec = logger.open_record(logging::keywords::severity = level);
    if (rec) {
      logging::record_ostream stream(rec);
      stream << text;
      stream.flush();
      logger.push_record(std::move(rec));
    }
  } catch (const std::exception&) {
    // A record that cannot be written is lost; logging never fails a command.
  }
}

// Messages quote server answers (names, error texts): their control
// characters must not reach the terminal, nor the secrets an answer echoes
// (a request's header lines or form), which the log does not get either:
// the one mask (Utils::maskSecrets) runs before the escapes, which would
// hide a line's start from it.
std::string shown(const std::string& text) { return Utils::printable(Utils::maskSecrets(text)); }

void echo(const char* prefix, const std::string& text) { std::cout << prefix << shown(text) << std::endl; }

// What standard output or error is given passes here on its way to the
// stream's former buffer: each line whole, with every held secret masked
// (Utils::maskHeldSecrets; what the program prints itself, a table or a
// JSON document, is no answer to mask by shape). A line goes on at its end,
// at a flush (a prompt that waits for input) or when it grows beyond LINE_MAX_BYTES. A failed
// write of the former buffer fails the stream, as it would have without the
// mask.
class MaskingBuffer : public std::streambuf {
 public:
  MaskingBuffer(std::streambuf* target, bool flushLines) : m_target(target), m_flushLines(flushLines) {}
  std::streambuf* target() const { return m_target; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? traits_type::not_eof(c) : c;
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* data, std::streamsize count) override {
    m_line.append(data, static_cast<std::size_t>(count));
    const std::size_t end = m_line.rfind('\n');
    bool written = true;
    if (m_line.size() > LINE_MAX_BYTES) {
      written = pass(heldBack(m_line.size()));
    } else if (end != std::string::npos) {
      written = pass(end + 1) && (!m_flushLines || m_target->pubsync() == 0);
    }
    return written ? count : 0;
  }

  // A flush passes the line so far (a prompt), but for a tail that may be
  // the start of a held secret: its rest, still to come, would not be seen
  // with it.
  int sync() override { return pass(heldBack(m_line.size())) && m_target->pubsync() == 0 ? 0 : -1; }

 public:
  // Hands on what is left at the end of the run, a tail that starts a held
  // secret masked.
  void finish() {
    if (m_line.empty()) return;
    const std::string masked = Utils::maskHeldSecrets(m_line, true);
    m_line.clear();
    m_target->sputn(masked.data(), static_cast<std::streamsize>(masked.size()));
    m_target->pubsync();
  }

 private:
  static constexpr std::size_t LINE_MAX_BYTES = 1024 * 1024;

  // How much of the first count bytes may go on before the rest of the line
  // has come.
  std::size_t heldBack(std::size_t count) const {
    return Utils::heldSecretTailStart(std::string_view(m_line).substr(0, count));
  }

  // Hands the first count bytes on, masked.
  bool pass(std::size_t count) {
    if (count == 0) return true;
    const std::string masked = Utils::maskHeldSecrets(std::string_view(m_line).substr(0, count));
    m_line.erase(0, count);
    return m_target->sputn(masked.data(), static_cast<std::streamsize>(masked.size())) ==
           static_cast<std::streamsize>(masked.size());
  }

  std::streambuf* m_target;
  bool m_flushLines;
  std::string m_line;
};

// The masks of standard output and error for the rest of the run; at its
// end (before the library flushes the streams for the last time) what they
// hold goes on and the streams get their own buffers back.
class TerminalMask {
 public:
  TerminalMask() : m_out(std::cout.rdbuf(), false), m_err(std::cerr.rdbuf(), true) {
    std::cout.rdbuf(&m_out);
    // Standard error is still written at once, a whole line at a time.
    std::cerr.unsetf(std::ios::unitbuf);
    std::cerr.rdbuf(&m_err);
  }
  ~TerminalMask() {
    std::cout.flush();
    std::cerr.flush();
    m_out.finish();
    m_err.finish();
    std::cout.rdbuf(m_out.target());
    std::cerr.rdbuf(m_err.target());
    std::cerr.setf(std::ios::unitbuf);
  }

 private:
  MaskingBuffer m_out;
  MaskingBuffer m_err;
};

}  // namespace

void LogHelper::init_logger() {
  maskTerminal();
  // "/var/tmp" is the system's; every level below it is ours.
  initLoggerWithPattern(VORPAK_CLI_LOG_PATH + VORPAK_CLI_LOG_FILE, "/var/tmp");
}

void LogHelper::initLoggerWithPattern(const std::string& pattern, const std::string& trustedParent) {
  static bool initialised = false;
  try {
    if (initialised) {
      // A second set-up (tests only) starts over with a fresh file.
      logging::core::get()->remove_sink(fileSinkSink);
      fileSinkSink = boost::make_shared<FileSink>();
    }
    initialised = true;
    logging::register_simple_formatter_factory<Severity, char>("Severity");
    // The folder is made (or checked) now, so a run that cannot have its log
    // says so at once instead of going on without one.
    const std::string folder = Utils::folderOf(pattern);
    const std::string parent = trustedParent.empty() ? Utils::folderOf(folder) : trustedParent;
    std::string why;
    if (Utils::ensureOwnFolders(parent, folder, 0755, why) != 0) {
      // Without a file the records go nowhere (not to the library's
      // default console sink).
      logging::core::get()->set_logging_enabled(false);
      throw std::runtime_error("Cannot use the log folder " + folder + ": " + why);
    }
    logging::core::get()->set_logging_enabled(true);
    fileSinkSink->locked_backend()->setPattern(pattern);
    fileSinkSink->locked_backend()->setRotationSize(ROTATION_SIZE);
    fileSinkSink->set_formatter(expr::format("[%1%] [%2%] %3%") %
                                expr::attr<boost::posix_time::ptime>("TimeStamp") % logging::trivial::severity %
                                expr::smessage);
    logging::core::get()->add_sink(fileSinkSink);
    logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::info);
    logging::add_common_attributes();
  } catch (const std::exception& e) {
    // Standard output stays the command's own (a JSON document, a fixed
    // text): the reason goes to standard error.
    std::cerr << "Exception occured during logging initialization: " << e.what() << std::endl;
  }
}

void LogHelper::maskTerminal() { static TerminalMask mask; }

void LogHelper::logError(std::string text, bool print) {
  writeRecord(Severity::error, text);
  if (print) echo("[Error] : ", text);
}

void LogHelper::sayError(std::string text) {
  writeRecord(Severity::error, text);
  std::cout << std::flush;  // what standard output had comes first on a shared terminal
  std::cerr << "[Error] : " << shown(text) << std::endl;
}

bool LogHelper::sayFailure(const std::string& failure, const std::string& errorJson) {
  Json::Value value;
  if (!Json::read(errorJson, value) || value.type() != Json::Type::Object) return false;
  std::string code, message, details;
  for (const Json::Pair& member : value.getObject()) {
    if (member.value.type() != Json::Type::String) continue;
    std::string* field = member.name == "errorCode"      ? &code
                         : member.name == "errorMessage" ? &message
                         : member.name == "errorDetails" ? &details
                                                         : nullptr;
    if (field != nullptr && field->empty()) *field = member.value.getString();
  }
  // The details say most; where they lost the code the message names (an
  // answer's body as the details), the message comes first.
  std::string reason = details.empty() ? message : details;
  if (!details.empty() && !message.empty() && !code.empty() && message.find(code) != std::string::npos &&
      details.find(code) == std::string::npos)
    reason = message + ": " + details;
  reason = reason.substr(0, reason.find('\n'));
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r')) reason.pop_back();
  if (reason.empty()) return false;
  sayError(failure + ": " + reason);
  return true;
}

void LogHelper::sayUnusableFolder(const std::string& folder) {
  std::string why;
  const int fd = Utils::openOwnFolder(folder, why);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  sayError("Cannot use the folder " + folder + ": " + why);
}

void LogHelper::logError(std::string text, std::string detail, bool print) {
  writeRecord(Severity::error, text + detail);
  if (print) {
    const std::string message = parseCallBack(detail);
    if (!message.empty()) echo("[Error] : ", text + message);
  }
}

void LogHelper::logInfo(std::string text, bool print) {
  writeRecord(Severity::info, text);
  if (print) echo("[Info] : ", text);
}

void LogHelper::logWarn(std::string text, bool print) {
  writeRecord(Severity::warning, text);
  if (print) echo("[Warning] : ", text);
}

void LogHelper::logDebug(std::string text) { writeRecord(Severity::debug, text); }

std::string LogHelper::parseCallBack(std::string text) {
  Json::Value value;
  if (!Json::read(text, value)) return "";
  try {
    for (const Json::Pair& member : value.getObject()) {
      if (member.name == "errorMessage") return member.value.getString();
    }
  } catch (const std::exception&) {
    logError("Exception occured in parsing error callbacks");
  }
  return "";
}

void LogHelper::getLogFilePath(std::string& path) {
  try {
    path = fileSinkSink->locked_backend()->currentFileName();
  } catch (const std::exception&) {
    path.clear();
  }
}
