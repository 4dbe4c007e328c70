#include "log_helper.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>

#include <iostream>

#include "constants.h"
#include "json.h"

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;
using Severity = boost::log::trivial::severity_level;

using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;

boost::shared_ptr<FileSink> fileSinkSink = boost::make_shared<FileSink>();

namespace {

constexpr std::uintmax_t ROTATION_SIZE = 10 * 1024 * 1024;

void writeRecord(Severity level, const std::string& text) {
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

void echo(const char* prefix, const std::string& text) { std::cout << prefix << text << std::endl; }

}  // namespace

void LogHelper::init_logger() { initLoggerWithPattern(VORPAK_CLI_LOG_PATH + VORPAK_CLI_LOG_FILE); }

void LogHelper::initLoggerWithPattern(const std::string& pattern) {
  static bool initialised = false;
  try {
    if (initialised) {
      // A second set-up (tests only) starts over with a fresh file.
      logging::core::get()->remove_sink(fileSinkSink);
      fileSinkSink = boost::make_shared<FileSink>();
    }
    initialised = true;
    logging::register_simple_formatter_factory<Severity, char>("Severity");
    fileSinkSink->locked_backend()->set_file_name_pattern(pattern);
    fileSinkSink->locked_backend()->set_rotation_size(ROTATION_SIZE);
    // Append, so two runs that start within the same second never overwrite
    // each other's file.
    fileSinkSink->locked_backend()->set_open_mode(std::ios_base::out | std::ios_base::app);
    fileSinkSink->set_formatter(expr::format("[%1%] [%2%] %3%") %
                                expr::attr<boost::posix_time::ptime>("TimeStamp") % logging::trivial::severity %
                                expr::smessage);
    logging::core::get()->add_sink(fileSinkSink);
    logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::info);
    logging::add_common_attributes();
  } catch (const std::exception& e) {
    std::cout << "Exception occured during logging initialization: " << e.what() << std::endl;
  }
}

void LogHelper::logError(std::string text, bool print) {
  writeRecord(Severity::error, text);
  if (print) echo("[Error] : ", text);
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
    path = fileSinkSink->locked_backend()->get_current_file_name().string();
  } catch (const std::exception&) {
    path.clear();
  }
}
