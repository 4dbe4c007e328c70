// Lang::Atom::parse: the value that a text spells.

#include "lang/atom/atom.h"
#include "lang/char_data.h"
#include "text/string_to_number.h"

namespace Lang {

namespace {

using Platform::BasicString;

// Whether the whole text is the word, ASCII letters compared without case.
template <class Unit>
bool equalsIgnoringCase(const BasicString<typename Platform::EncodingOf<Unit>::type>& text,
                        const char* word) {
  std::size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= text.size()) return false;
    Unit c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<Unit>(c - 'A' + 'a');
    if (c != static_cast<Unit>(word[i])) return false;
  }
  return i == text.size();
}

template <class Unit>
bool equalsExactly(const BasicString<typename Platform::EncodingOf<Unit>::type>& text,
                   const char* word) {
  std::size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= text.size() || text[i] != static_cast<Unit>(word[i])) return false;
  }
  return i == text.size();
}

// A single unit counts as a digit only when it is a code point that the
// character table marks as a decimal digit.
template <class Unit>
bool isDigitUnit(Unit unit) {
  std::uint32_t code = 0;
  if constexpr (std::is_same_v<Unit, char>) {
    code = static_cast<unsigned char>(unit);
    if (code >= 0x80) return false;  // no code point on its own
  } else if constexpr (std::is_same_v<Unit, unsigned short>) {
    code = unit;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
  } else {
    code = static_cast<std::uint32_t>(unit);
  }
  return code < Platform::UCS_CTYPE_SIZE && (Platform::UCS_CTYPE_DATA[code] & Platform::UCS_DIGIT);
}

template <class E>
Atom& parseText(Atom& atom, const BasicString<E>& text) {
  using Unit = typename E::Storage;
  if (text.empty()) {
    atom.clear();
    return atom;
  }
  // Boolean words: UTF-8 ignores letter case, the wider encodings do not.
  const bool isTrue = std::is_same_v<Unit, char> ? equalsIgnoringCase<Unit>(text, "true")
                                                 : equalsExactly<Unit>(text, "true");
  const bool isFalse = std::is_same_v<Unit, char> ? equalsIgnoringCase<Unit>(text, "false")
                                                  : equalsExactly<Unit>(text, "false");
  if (isTrue || isFalse) {
    return atom.set(isTrue);
  }
  // The text without white space at either end. A last unit in ASCII that
  // is not white space is a character of its own, so nothing is trimmed
  // there and the text is read in place from its first kept character;
  // otherwise from a trimmed copy.
  BasicString<E> rest;
  const Unit* begin = nullptr;
  const Unit* end = nullptr;
  const auto lastUnit = static_cast<std::make_unsigned_t<Unit>>(text.back());
  if (lastUnit < 0x80 && !Platform::isWhiteSpace(static_cast<wchar_t>(lastUnit))) {
    // Leading ASCII units are characters of their own.
    std::size_t index = 0;
    while (static_cast<std::make_unsigned_t<Unit>>(text[index]) < 0x80 &&
           Platform::isWhiteSpace(static_cast<wchar_t>(text[index]))) {
      ++index;
    }
    if (static_cast<std::make_unsigned_t<Unit>>(text[index]) >= 0x80) {
      auto it = typename BasicString<E>::const_CharIterator(text, index);
      for (const auto textEnd = text.charEnd(); it != textEnd && Platform::isWhiteSpace(it.get());) {
        ++it;
      }
      index = it.index();
    }
    begin = text.c_str() + index;
    end = text.c_str() + text.size();
  } else {
    rest = text;
    trimRightIf(rest, Platform::isWhiteSpace);
    trimLeftIf(rest, Platform::isWhiteSpace);
    begin = rest.c_str();
    end = begin + rest.size();
  }

  if (end - begin == 1 && !isDigitUnit(*begin)) {
    if constexpr (std::is_same_v<Unit, unsigned short>) {
      return atom.setChar16(*begin);
    } else {
      return atom.set(*begin);
    }
  }

  const Unit* stop = begin;
  const Text::ParsedNumber n = Text::stringToNumber(begin, end, &stop);
  if (stop != end) {
    return atom.set(text.c_str());
  }
  if (n.type == Text::ParsedNumber::INT64) {
    // The smallest signed kind that holds the value short of its two end
    // values, so a parsed number is never its kind's null value.
    const long long v = n.int64();
    if (v >= -127 && v <= 126) return atom.set(static_cast<signed char>(v));
    if (v >= -32767 && v <= 32766) return atom.set(static_cast<short>(v));
    if (v >= -2147483647LL && v <= 2147483646LL) return atom.set(static_cast<int>(v));
    return atom.set(v);
  }
  if (n.type == Text::ParsedNumber::FLOAT64) {
    return atom.set(n.float64());
  }
  atom.clear();
  return atom;
}

}  // namespace

Atom& Atom::parse(const Platform::BasicString<Platform::Utf8>& text) {
  return parseText(*this, text);
}
Atom& Atom::parse(const Platform::BasicString<Platform::Utf16>& text) {
  return parseText(*this, text);
}
Atom& Atom::parse(const Platform::BasicString<Platform::Utf32>& text) {
  return parseText(*this, text);
}

}  // namespace Lang
