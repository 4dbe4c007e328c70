#include "tamb_log_callback.h"

#include <exception>

#include "log_helper.h"

void TambCallback::error(std::string text) {
  try {
    LogHelper::logError(text);
    const std::string message = LogHelper::parseCallBack(text);
    if (!message.empty()) LogHelper::logError(message, true);
  } catch (const std::exception&) {
    LogHelper::logError("Exception occured in logging error callbacks");
  }
}
