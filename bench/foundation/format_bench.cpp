// Lang::format in three encodings and the double printers, against
// snprintf / swprintf writing the same text into a string.

#include <cstdio>
#include <cwchar>
#include <string>

#include "bench_pair.h"
#include "lang/ostream.h"
#include "text/format.h"

namespace {

// Times Lang::format and formatDouble against the C library's printf family, each side handing
// back its finished text as a value. The registration functions give pair two callables without
// arguments; pair puts each in a state loop and passes both to BenchPair::add under one path. The
// UTF-8 and double cases have peerNarrow as their peer, while the UTF-16 and UTF-32 ones share
// peerWide. Inputs are literals, statics, globals or captured values, because the callables run
// after registration has returned.
const char PURE_TEXT[] = "The quick brown fox jumps over the lazy dog, again and again: done.";
const wchar_t PURE_TEXT_W[] = L"The quick brown fox jumps over the lazy dog, again and again: done.";

// Copies unit for unit up to the terminating zero and makes no surrogate pairs, so the text must
// stay within 16-bit characters, as the ASCII formats here do.
std::basic_string<unsigned short> toUnits16(const wchar_t* text) {
  std::basic_string<unsigned short> units;
  for (; *text != 0; ++text) {
    units.push_back(static_cast<unsigned short>(*text));
  }
  return units;
}

// With "msg: " in front the result is 205 characters, the longest text formatted here.
const std::string LONG_ARG(200, 'x');
const std::wstring LONG_ARG_W(200, L'x');

// snprintf into a buffer, then the string a caller would keep. The format
// is hidden from the compiler, which would otherwise turn a constant one
// into a copy without calling the C library at all.
template <class... A>
std::string peerNarrow(const char* format, A... args) {
  benchmark::DoNotOptimize(format);
  // Must hold the longest result: snprintf returns the length the whole text needs, even when it
  // was cut, and that count is then read from the buffer.
  char buffer[1024];
  // Every format is one of this file's constants, hidden only from the
  // optimiser.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
#pragma GCC diagnostic pop
  return std::string(buffer, static_cast<std::size_t>(n));
}

template <class... A>
std::wstring peerWide(const wchar_t* format, A... args) {
  benchmark::DoNotOptimize(format);
  wchar_t buffer[1024];
  // swprintf takes its size in wide characters, hence the division. Unlike snprintf it returns a
  // negative number when the text does not fit, so the buffer must have room for the text and its
  // terminator.
  const int n = std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format, args...);
  return std::wstring(buffer, static_cast<std::size_t>(n));
}

// Both callables are captured by value because the lambdas outlive this call. Making and
// destroying the text falls inside the timed loop on both sides, so its allocation counts towards
// the result.
template <class Ours, class Peer>
void pair(const std::string& path, Ours ours, Peer peer) {
  BenchPair::add(
      path,
      [ours](benchmark::State& state) {
        for (auto _ : state) {
          auto text = ours();
          benchmark::DoNotOptimize(text);
        }
      },
      [peer](benchmark::State& state) {
        for (auto _ : state) {
          auto text = peer();
          benchmark::DoNotOptimize(text);
        }
      });
}

void registerFormats() {
  // UTF-8 against snprintf.
  pair("format/utf8/pure_text", [] { return Lang::format(PURE_TEXT); },
       [] { return peerNarrow(PURE_TEXT); });
  pair("format/utf8/msg_s200", [] { return Lang::format("msg: %s", LONG_ARG.c_str()); },
       [] { return peerNarrow("msg: %s", LONG_ARG.c_str()); });
  // %08.3f pads with zeros to eight characters, so the whole text is "12345 name 0003.142 beef".
  pair("format/utf8/d_s_08.3f_x",
       [] { return Lang::format("%d %s %08.3f %x", 12345, "name", 3.14159, 0xbeefu); },
       [] { return peerNarrow("%d %s %08.3f %x", 12345, "name", 3.14159, 0xbeefu); });
  // The text is "1.234568e+04 0.000123": %g keeps plain notation down to an exponent of -4, which
  // 0.000123 just meets.
  pair("format/utf8/e_g", [] { return Lang::format("%e %g", 12345.678, 0.000123); },
       [] { return peerNarrow("%e %g", 12345.678, 0.000123); });

  // UTF-16 and UTF-32 against swprintf (wide arguments through %ls).
  static const auto pure16 = toUnits16(PURE_TEXT_W);
  // Static, so the lambdas use the formats without a capture and the units are still there when
  // the benchmarks run.
  static const auto msg16 = toUnits16(L"msg: %ls");
  static const auto mixed16 = toUnits16(L"%d %ls %08.3f %x");
  static const auto eg16 = toUnits16(L"%e %g");
  pair("format/utf16/pure_text", [] { return Lang::format(pure16.c_str()); },
       [] { return peerWide(PURE_TEXT_W); });
  pair("format/utf16/msg_ls200", [] { return Lang::format(msg16.c_str(), LONG_ARG_W.c_str()); },
       [] { return peerWide(L"msg: %ls", LONG_ARG_W.c_str()); });
  pair("format/utf16/d_ls_08.3f_x",
       [] { return Lang::format(mixed16.c_str(), 12345, L"name", 3.14159, 0xbeefu); },
       [] { return peerWide(L"%d %ls %08.3f %x", 12345, L"name", 3.14159, 0xbeefu); });
  pair("format/utf16/e_g", [] { return Lang::format(eg16.c_str(), 12345.678, 0.000123); },
       [] { return peerWide(L"%e %g", 12345.678, 0.000123); });

  pair("format/utf32/pure_text", [] { return Lang::format(PURE_TEXT_W); },
       [] { return peerWide(PURE_TEXT_W); });
  pair("format/utf32/msg_ls200", [] { return Lang::format(L"msg: %ls", LONG_ARG_W.c_str()); },
       [] { return peerWide(L"msg: %ls", LONG_ARG_W.c_str()); });
  pair("format/utf32/d_ls_08.3f_x",
       [] { return Lang::format(L"%d %ls %08.3f %x", 12345, L"name", 3.14159, 0xbeefu); },
       [] { return peerWide(L"%d %ls %08.3f %x", 12345, L"name", 3.14159, 0xbeefu); });
  pair("format/utf32/e_g", [] { return Lang::format(L"%e %g", 12345.678, 0.000123); },
       [] { return peerWide(L"%e %g", 12345.678, 0.000123); });
}

void registerDoublePrinters() {
  struct Value {
    const char* name;
    double value;
  };
  // The sizes decide the notation. Under %g the first prints as 1234.57 and the second as
  // 0.00123457, while the last two need an exponent, as in 1.23457e+300.
  static const Value VALUES[] = {
      {"e+3", 1234.5678901234}, {"e-3", 0.0012345678901234},
      {"e+300", 1.2345678901234e300}, {"e-300", 1.2345678901234e-300}};
  for (const Value& v : VALUES) {
    const double x = v.value;
    const std::string at = std::string("/") + v.name;
    pair("double/stream" + at,
         [x] {
           char text[512];
           // A stream with no flags set and precision 6 prints as %g does, which makes %g the
           // matching peer.
           const std::size_t n = Lang::Private::formatDouble(x, std::ios_base::fmtflags(), 6, text);
           return std::string(text, n);
         },
         [x] { return peerNarrow("%g", x); });
    pair("double/%g" + at, [x] { return Lang::format("%g", x); }, [x] { return peerNarrow("%g", x); });
    pair("double/%e" + at, [x] { return Lang::format("%e", x); }, [x] { return peerNarrow("%e", x); });
    // 17 significant digits are enough to read a double back exactly, so the printers must produce
    // far more digits than the six of %g or the seven of %e.
    pair("double/%.17g" + at, [x] { return Lang::format("%.17g", x); },
         [x] { return peerNarrow("%.17g", x); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerFormats();
  registerDoublePrinters();
  return BenchPair::run(argc, argv);
}
