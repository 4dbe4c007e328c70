// Transcoding between UTF-8 and UTF-16 / UTF-32 against iconv, 1 KiB and
// 1 MiB of ASCII and of mixed text (Latin, CJK and emoji among ASCII).

#include <iconv.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_pair.h"
#include "lang/encoding.h"

namespace {

using Lang::Platform::Transcoder;
using Lang::Platform::Utf16;
using Lang::Platform::Utf32;
using Lang::Platform::Utf8;

// Times Transcoder against iconv in both directions between UTF-8 and the two wider encodings.
// makeText repeats a phrase up to the wanted size; registerAll hands the text to pair, which times
// the way out of UTF-8, and to pairToUtf8, which converts it once untimed and times the way back.
// Both sides keep their output object from pass to pass. Throughput counts source bytes, so the
// two directions report different totals for the same text.
std::string makeText(std::size_t bytes, bool mixed) {
  const std::string piece = mixed ? "Gr\xC3\xBC\xC3\x9F\x65, \xE4\xB8\x96\xE7\x95\x8C! na\xC3\xAFve caf\xC3\xA9 "
                                    "\xF0\x9F\x99\x82 log line 42 "
                                  : "The quick brown fox jumps over the lazy dog 0123456789. ";
  std::string text;
  while (text.size() < bytes) {
    text += piece;
  }
  // Cut at a character boundary.
  std::size_t end = bytes;
  // A byte of the form 10xxxxxx continues a character, so cutting before it would split one. If
  // the cut falls before the last byte of E4 B8 96, end moves back two bytes to the E4. When the
  // text is exactly the wanted length, text[end] is the terminating zero and the loop stops at
  // once.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  text.resize(end);
  return text;
}

template <class To>
void pair(const std::string& path, const std::string& text, const char* iconvName) {
  const auto source = std::make_shared<std::string>(text);
  BenchPair::add(
      path,
      [source](benchmark::State& state) {
        typename Transcoder<Utf8, To>::Target out;
        for (auto _ : state) {
          out.clear();
          Transcoder<Utf8, To>::transcode(source->data(), source->data() + source->size(), out);
          benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(static_cast<long long>(state.iterations() * source->size()));
      },
      [source, iconvName](benchmark::State& state) {
        iconv_t cd = iconv_open(iconvName, "UTF-8");
        // Four bytes out for each byte in covers the largest growth, ASCII to UTF-32: 1024 bytes
        // become 4096.
        std::vector<char> out(source->size() * 4 + 16);
        for (auto _ : state) {
          // Null buffers put the descriptor back in its initial state, so nothing carries over
          // from the pass before.
          iconv(cd, nullptr, nullptr, nullptr, nullptr);
          // iconv advances both pointers and lowers both counts as it converts, so they are set
          // afresh in each pass.
          char* in = source->data();
          std::size_t inLeft = source->size();
          char* o = out.data();
          std::size_t outLeft = out.size();
          iconv(cd, &in, &inLeft, &o, &outLeft);
          benchmark::DoNotOptimize(out.data());
        }
        iconv_close(cd);
        state.SetBytesProcessed(static_cast<long long>(state.iterations() * source->size()));
      });
}

// The reverse direction: the text first converted to the wider encoding,
// then timed back to UTF-8.
template <class From>
void pairToUtf8(const std::string& path, const std::string& text, const char* iconvName) {
  using Units = std::basic_string<typename From::Storage>;
  const auto source = std::make_shared<Units>();
  Transcoder<Utf8, From>::transcode(text.data(), text.data() + text.size(), *source);
  // iconv counts bytes, not units: 1024 ASCII characters are 2048 bytes in UTF-16 and 4096 in
  // UTF-32.
  const std::size_t bytes = source->size() * sizeof(typename From::Storage);
  BenchPair::add(
      path,
      [source, bytes](benchmark::State& state) {
        std::string out;
        for (auto _ : state) {
          out.clear();
          Transcoder<From, Utf8>::transcode(source->data(), source->data() + source->size(), out);
          benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(static_cast<long long>(state.iterations() * bytes));
      },
      [source, bytes, iconvName](benchmark::State& state) {
        iconv_t cd = iconv_open("UTF-8", iconvName);
        // Twice the source is ample: a two-byte UTF-16 unit gives at most three bytes of UTF-8,
        // and a four-byte UTF-32 unit at most four.
        std::vector<char> out(bytes * 2 + 16);
        for (auto _ : state) {
          iconv(cd, nullptr, nullptr, nullptr, nullptr);
          char* in = reinterpret_cast<char*>(source->data());
          std::size_t inLeft = bytes;
          char* o = out.data();
          std::size_t outLeft = out.size();
          iconv(cd, &in, &inLeft, &o, &outLeft);
          benchmark::DoNotOptimize(out.data());
        }
        iconv_close(cd);
        state.SetBytesProcessed(static_cast<long long>(state.iterations() * bytes));
      });
}

void registerAll() {
  struct Size {
    const char* name;
    std::size_t bytes;
  };
  const Size SIZES[] = {{"1KiB", 1024}, {"1MiB", 1024 * 1024}};
  for (const Size& size : SIZES) {
    for (const bool mixed : {false, true}) {
      const std::string text = makeText(size.bytes, mixed);
      const std::string at = std::string(mixed ? "mixed_" : "ascii_") + size.name;
      // The iconv name must match the template argument. The LE forms fix the byte order and add
      // no byte order mark.
      pair<Utf16>("transcode/utf8_to_utf16/" + at, text, "UTF-16LE");
      pair<Utf32>("transcode/utf8_to_utf32/" + at, text, "UTF-32LE");
      pairToUtf8<Utf16>("transcode/utf16_to_utf8/" + at, text, "UTF-16LE");
      pairToUtf8<Utf32>("transcode/utf32_to_utf8/" + at, text, "UTF-32LE");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  return BenchPair::run(argc, argv);
}
