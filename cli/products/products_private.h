// Internals shared by the sources of the catalog facade and the product
// output: statuses, the credentials message, name lowering and the
// installer tool's records as one JSON array.
#pragma once

#include <functional>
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
// After a failed read of the records: " (<file>: <why>)" for the record that
// could not be used, else "".
std::string unreadableRecord();

// Runs a read of catalog files (read's status). A member of another kind
// than the reader takes (a file from elsewhere: the store never writes one)
// is that read's error, logged naming what was read ("Unable to read " +
// what + ...) with STATUS_FAILED, never the end of the command: the other
// products are still shown.
int guardedRead(const std::string& what, const std::function<int()>& read);

}  // namespace ProductsPrivate
