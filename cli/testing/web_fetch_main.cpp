// web_fetch <url> [<header name> <value>]...: one GET through the program's
// HTTP connection; prints the code on the first line, then the body.
#include <cstdio>
#include <iostream>

#include "web/connection.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    std::cerr << "usage: web_fetch <url> [<header name> <value>]...\n";
    return 2;
  }
  RestClient::init();
  RestClient::Connection connection("");
  for (int i = 2; i + 1 < argc; i += 2) connection.AppendHeader(argv[i], argv[i + 1]);
  const RestClient::Response response = connection.get(argv[1]);
  std::cout << response.code << "\n" << response.body;
  return response.code >= 200 && response.code <= 299 ? 0 : 1;
}
