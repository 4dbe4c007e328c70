// Text::stringToNumber in three encodings against strtoll / wcstoll /
// strtod / wcstod, on short numbers alone and followed by a long tail.

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

#include "bench_pair.h"
#include "text/string_to_number.h"

namespace {

// Times Text::stringToNumber against the C library's number parsers. registerAll walks a table of
// texts and registers each for char, unsigned short and wchar_t input. pair converts the text to
// the units needed and keeps them in shared pointers held by the lambdas, since the table is gone
// when the benchmarks run. Each peer accepts both the narrow and the wide text and reads one of
// them, so one call in pair serves them all; the 16-bit input is set against the wide functions.
const std::string TAIL = " " + std::string(4096, 'z');

// Each char becomes one unit with no decoding, which holds for ASCII text such as the table's.
template <class Unit>
std::basic_string<Unit> unitsOf(const std::string& text) {
  return std::basic_string<Unit>(text.begin(), text.end());
}

template <class Unit, class Peer>
void pair(const std::string& path, const std::string& text, Peer peer) {
  const auto units = std::make_shared<std::basic_string<Unit>>(unitsOf<Unit>(text));
  const auto wide = std::make_shared<std::wstring>(unitsOf<wchar_t>(text));
  const auto narrow = std::make_shared<std::string>(text);
  BenchPair::add(
      path,
      [units](benchmark::State& state) {
        for (auto _ : state) {
          const Unit* stop = nullptr;
          auto n = Text::stringToNumber(units->c_str(), nullptr, &stop);
          benchmark::DoNotOptimize(n);
          benchmark::DoNotOptimize(stop);
        }
      },
      [peer, wide, narrow](benchmark::State& state) {
        for (auto _ : state) {
          benchmark::DoNotOptimize(peer(*narrow, *wide));
        }
      });
}

// Adding the count of characters read makes the end pointer part of the result, so finding it
// cannot be optimised away: 123456 gives 123456 + 6 = 123462. Base 0 lets -0x7fffabcd be read as
// hexadecimal.
long long peerInteger(const std::string& narrow, const std::wstring&) {
  char* stop = nullptr;
  return std::strtoll(narrow.c_str(), &stop, 0) + (stop - narrow.c_str());
}
long long peerWideInteger(const std::string&, const std::wstring& wide) {
  wchar_t* stop = nullptr;
  return std::wcstoll(wide.c_str(), &stop, 0) + (stop - wide.c_str());
}
// As with the integers, the characters read are added: 3.14159265 is 10 characters long and gives
// 13.14159265.
double peerDouble(const std::string& narrow, const std::wstring&) {
  char* stop = nullptr;
  return std::strtod(narrow.c_str(), &stop) + static_cast<double>(stop - narrow.c_str());
}
double peerWideDouble(const std::string&, const std::wstring& wide) {
  wchar_t* stop = nullptr;
  return std::wcstod(wide.c_str(), &stop) + static_cast<double>(stop - wide.c_str());
}

void registerAll() {
  struct Case {
    const char* name;
    std::string text;
    bool integer;
  };
  // In the tail cases the number ends at the space that starts TAIL. Their time beside the short
  // case shows whether a parser's cost depends on the text after the number.
  const Case CASES[] = {
      {"int", "123456", true},
      {"int_tail", "123456" + TAIL, true},
      // One digit, which a base-2 literal could also begin.
      {"digit_tail", "7" + TAIL, true},
      {"negative_hex", "-0x7fffabcd", true},
      {"double", "3.14159265", false},
      {"double_tail", "3.14159265" + TAIL, false},
      {"double_exp", "-1.2345e-300", false},
  };
  for (const Case& c : CASES) {
    // The unary plus turns each lambda, which has a type of its own, into a plain function
    // pointer, so both branches have one type and pair gets a single Peer.
    pair<char>(std::string("number/utf8/") + c.name, c.text,
               c.integer ? +[](const std::string& n, const std::wstring& w) {
                 // The cast gives this branch the same double return type as the other, which the
                 // shared pointer type needs.
                 return static_cast<double>(peerInteger(n, w));
               }
                         : +[](const std::string& n, const std::wstring& w) { return peerDouble(n, w); });
    pair<unsigned short>(std::string("number/utf16/") + c.name, c.text,
                         c.integer ? +[](const std::string& n, const std::wstring& w) {
                           return static_cast<double>(peerWideInteger(n, w));
                         }
                                   : +[](const std::string& n, const std::wstring& w) {
                                       return peerWideDouble(n, w);
                                     });
    pair<wchar_t>(std::string("number/utf32/") + c.name, c.text,
                  c.integer ? +[](const std::string& n, const std::wstring& w) {
                    return static_cast<double>(peerWideInteger(n, w));
                  }
                            : +[](const std::string& n, const std::wstring& w) {
                                return peerWideDouble(n, w);
                              });
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return BenchPair::run(argc, argv);
}
