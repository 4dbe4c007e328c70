// Internals shared by the sources of the catalog facade and the product
// output: statuses, the credentials message, name lowering and the
// installer tool's records as one JSON array.
#pragma once

#include <string>

namespace Json {
class Value;
}

namespace ProductsPrivate {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_INIT_FAILED = 2;
constexpr int STATUS_NO_COMPONENT = 4;
constexpr int STATUS_CREDENTIALS_EXPIRED = 11;

// The installation date is the first ten characters of the record's date.
constexpr std::size_t DATE_LENGTH = 10;

// "Error: 11 Credentials have expired, Please login using command: ...".
std::string credentialsExpired(int status);

// Every installed-component record, as a JSON array: 0, or 1 after logging
// "Failed to retrieve the list of installed packages" or "Failed to parse
// components information".
int readInstalledRecords(Json::Value& records);

}  // namespace ProductsPrivate
