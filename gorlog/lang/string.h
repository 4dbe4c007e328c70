#pragma once
// Strings in three encodings.
//
//   Lang::Platform::BasicString<Lang::Platform::Utf8> name("caf\xC3\xA9");
//   Lang::Platform::BasicString<Lang::Platform::Utf16> wide(name.c_str());
//   for (auto it = wide.charBegin(); it != wide.charEnd(); ++it) use(it.get());
//
// A BasicString is a standard string of code units: sizes, indices and
// positions count units, never code points, and contents are never
// validated. Construction from another encoding transcodes; ill-formed
// input units become the marker text "&#x%X;".

#include <cstddef>
#include <string>
#include <vector>

#include "lang/encoding.h"

namespace Lang::Platform {

template <class E>
class BasicString : public std::basic_string<typename E::Storage> {
 public:
  using Encoding = E;
  using Storage = typename E::Storage;
  using Base = std::basic_string<Storage>;
  using size_type = typename Base::size_type;
  using Base::npos;

  // Walks the string by code point; holds the string and a unit index.
  template <class S>
  class BasicCharIterator {
   public:
    BasicCharIterator(S& string, size_type index) : m_string(&string), m_index(index) {}

    // The code point starting at the index (INVALID when ill-formed).
    wchar_t get() const {
      const Storage* p = m_string->data() + m_index;
      return E::toChar(p, m_string->data() + m_string->size());
    }
    wchar_t operator*() const { return get(); }
    // Units of the character at the index.
    size_type getCharLength() const {
      return E::charLength(m_string->data() + m_index, m_string->data() + m_string->size());
    }
    size_type index() const { return m_index; }
    BasicCharIterator& operator++() {
      m_index += getCharLength();
      return *this;
    }
    BasicCharIterator operator++(int) {
      BasicCharIterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const BasicCharIterator& other) const { return m_index == other.m_index; }

   private:
    S* m_string;
    size_type m_index;
  };
  using const_CharIterator = BasicCharIterator<const BasicString>;
  using CharIterator = BasicCharIterator<BasicString>;

  BasicString() = default;
  BasicString(const BasicString&) = default;
  BasicString(BasicString&&) noexcept = default;
  BasicString& operator=(const BasicString&) = default;
  BasicString& operator=(BasicString&&) noexcept = default;

  // Standard constructors keep their meaning (unit pointer, count, ...).
  using Base::Base;
  BasicString(const Base& other) : Base(other) {}
  BasicString(Base&& other) noexcept : Base(std::move(other)) {}

  // From a NUL-terminated text of another encoding: transcoded.
  template <CodeUnit U>
    requires(!std::is_same_v<U, Storage>)
  BasicString(const U* text) {
    appendTranscoded<U>(text, text + std::char_traits<U>::length(text));
  }

  // From a string of another encoding: all units transcoded.
  template <class E2>
    requires(!std::is_same_v<E2, E>)
  BasicString(const BasicString<E2>& other) {
    appendTranscoded<typename E2::Storage>(other.data(), other.data() + other.size());
  }

  using Base::operator=;
  // Replaces the contents with the NUL-terminated units, unvalidated.
  BasicString& operator=(const Storage* text) {
    Base fresh(text);
    Base::swap(fresh);
    return *this;
  }
  BasicString& operator=(const Base& other) {
    Base::operator=(other);
    return *this;
  }

  using Base::append;
  // Appends the code point encoded in this encoding. UTF-8 throws
  // std::invalid_argument above U+10FFFF and leaves the string unchanged.
  BasicString& append(wchar_t c) {
    if constexpr (E::MAX_UNITS == 1) {
      Base::push_back(static_cast<Storage>(c));
    } else {
      Storage buffer[E::MAX_UNITS];
      Base::append(buffer, E::toStorage(c, buffer, buffer + E::MAX_UNITS));
    }
    return *this;
  }

  using Base::replace;
  // Replaces `count` characters (counted by code point from unit index
  // `pos`) with n copies of c. Throws std::out_of_range when pos > size().
  BasicString& replace(size_type pos, size_type count, size_type n, wchar_t c)
    requires(!std::is_same_v<E, Utf8>)
  {
    Storage encoded[E::MAX_UNITS];
    Storage* encodedEnd = E::toStorage(c, encoded, encoded + E::MAX_UNITS);
    Base copies;
    copies.reserve(n * static_cast<size_type>(encodedEnd - encoded));
    for (size_type i = 0; i < n; ++i) {
      copies.append(encoded, encodedEnd);
    }
    size_type units = 0;
    if (count == npos) {
      units = pos <= this->size() ? this->size() - pos : 0;
    } else if (pos <= this->size()) {
      size_type index = pos;
      for (size_type walked = 0; walked < count && index < this->size(); ++walked) {
        index += E::charLength(this->data() + index, this->data() + this->size());
      }
      units = index - pos;
    }
    Base::replace(pos, units, copies);
    return *this;
  }

  // Unit index where the last occurrence of c's encoded units starts among
  // the units from pos to the end (npos: the whole string), or npos.
  size_type rfind(wchar_t c, size_type pos = npos) const
    requires(!std::is_same_v<E, Utf8>)
  {
    Storage needle[E::MAX_UNITS];
    const Storage* needleEnd = E::toStorage(c, needle, needle + E::MAX_UNITS);
    const size_type length = static_cast<size_type>(needleEnd - needle);
    const size_type start = pos == npos ? 0 : pos;
    if (start > this->size() || this->size() - start < length) {
      return npos;
    }
    for (size_type i = this->size() - length + 1; i-- > start;) {
      if (Base::compare(i, length, needle, length) == 0) {
        return i;
      }
    }
    return npos;
  }
  // UTF-8 keeps the standard meaning (last occurrence at or before pos).
  size_type rfind(char c, size_type pos = npos) const noexcept
    requires(std::is_same_v<E, Utf8>)
  {
    return Base::rfind(c, pos);
  }
  size_type rfind(const Base& text, size_type pos = npos) const noexcept {
    return Base::rfind(text, pos);
  }
  size_type rfind(const Storage* text, size_type pos = npos) const {
    return Base::rfind(text, pos);
  }

  const_CharIterator charBegin() const { return const_CharIterator(*this, 0); }
  const_CharIterator charEnd() const { return const_CharIterator(*this, this->size()); }
  CharIterator charBegin() { return CharIterator(*this, 0); }
  CharIterator charEnd() { return CharIterator(*this, this->size()); }

 private:
  template <class U>
  void appendTranscoded(const U* begin, const U* end) {
    Transcoder<typename EncodingOf<U>::type, E>::transcode(begin, end, *this);
  }
};

using String8 = BasicString<Utf8>;
using String16 = BasicString<Utf16>;
using String32 = BasicString<Utf32>;

// Concatenation into a new string.
template <class E>
BasicString<E> operator+(const BasicString<E>& left, const BasicString<E>& right) {
  BasicString<E> result(left);
  result.Base::append(right);
  return result;
}
template <class E>
BasicString<E> operator+(const BasicString<E>& left, const typename E::Storage* right) {
  BasicString<E> result(left);
  result.Base::append(right);
  return result;
}
template <class E>
BasicString<E> operator+(const typename E::Storage* left, const BasicString<E>& right) {
  BasicString<E> result(left);
  result.Base::append(right);
  return result;
}
// UTF-16: the string followed by the encoded code point.
inline BasicString<Utf16> operator+(const BasicString<Utf16>& left, const wchar_t& c) {
  BasicString<Utf16> result(left);
  result.append(c);
  return result;
}

// True when the C string (up to its first zero byte) holds exactly the
// string's bytes; a string holding a zero byte never equals a C string.
bool operator==(const BasicString<Utf8>& left, const char* right);
inline bool operator==(const char* left, const BasicString<Utf8>& right) { return right == left; }

// isWhiteSpace(): whether c has the white-space class (U+0000..U+2FA1D).
bool isWhiteSpace(wchar_t c);

}  // namespace Lang::Platform

namespace Lang {

using Platform::BasicString;

// quote(): q, the text and q again; nothing inside is escaped.
BasicString<Platform::Utf8> quote(const BasicString<Platform::Utf8>& text, char q);

// split(): appends the parts of text between separators to out (empty
// parts included) and returns how many it appended; 0 for an empty text.
unsigned long long split(std::vector<BasicString<Platform::Utf8>>& out,
                         const BasicString<Platform::Utf8>& text, wchar_t separator);

// trimLeftIf(): removes leading code points for which p holds.
template <class E, class Predicate>
BasicString<E>& trimLeftIf(BasicString<E>& s, const Predicate& p) {
  auto it = s.charBegin();
  const auto end = s.charEnd();
  while (it != end && p(it.get())) {
    ++it;
  }
  if (it == end) {
    s.clear();
  } else {
    s.erase(0, it.index());
  }
  return s;
}

// trimRightIf(): removes trailing code points for which p holds; the last
// kept character stays whole. Walks back from the end, so it costs what it
// removes, not the length of the string.
template <class E, class Predicate>
BasicString<E>& trimRightIf(BasicString<E>& s, const Predicate& p) {
  const auto* begin = s.data();
  const auto* keep = begin + s.size();
  while (keep != begin) {
    const auto* last = keep - E::lastCharLength(begin, keep);
    const auto* at = last;
    if (!p(E::toChar(at, keep))) {
      break;
    }
    keep = last;
  }
  s.erase(static_cast<typename BasicString<E>::size_type>(keep - begin));
  return s;
}

}  // namespace Lang
