/*
 * Backs the string streams with one growing string and two independent indices, one for reading
 * and one for writing. No get or put area is ever set up, so each standard stream call lands in
 * the virtual methods here. Output enters through xsputn or overflow, passes write for line-end
 * translation and ends in store, which places a single unit. Seeking keeps both indices within the
 * text's size, and store and the read methods rely on that.
 */
#include "lang/string_stream.h"

namespace Lang {

namespace {
constexpr std::size_t CARRIAGE_RETURN = 0x0D;
constexpr std::size_t LINE_FEED = 0x0A;
}  // namespace

template <class E>
void BasicStringBuffer<E>::store(Storage c) {
  // Append mode moves the write index to the end before each unit, so an earlier seek does not
  // change where the unit lands.
  if (m_mode & std::ios_base::app) {
    m_write = m_text.size();
  }
  if (m_write == m_text.size()) {
    m_text.push_back(c);  // grows the capacity geometrically
  } else {
    m_text[m_write] = c;
  }
  ++m_write;
}

template <class E>
void BasicStringBuffer<E>::write(Storage c) {
  // Dropping the carriage return and writing it again before a line feed keeps an existing pair
  // single: "c\r\n" stays "c\r\n".
  if (!(m_mode & std::ios_base::binary)) {
    const auto unit = static_cast<std::size_t>(static_cast<std::make_unsigned_t<Storage>>(c));
    if (unit == CARRIAGE_RETURN) {
      return;
    }
    if (unit == LINE_FEED) {
      store(static_cast<Storage>(CARRIAGE_RETURN));
    }
  }
  store(c);
}

template <class E>
typename BasicStringBuffer<E>::pos_type BasicStringBuffer<E>::seekoff(
    off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  const bool in = (which & std::ios_base::in) != 0;
  const bool out = (which & std::ios_base::out) != 0;
  // An offset of -1 fails for every direction: with the write index at 5, -1 fails while -2 gives
  // 3.
  if ((!in && !out) || off == -1) {
    return failed;
  }
  const auto size = static_cast<off_type>(m_text.size());
  off_type position = 0;
  if (dir == std::ios_base::cur) {
    // The two indices may differ, so a relative seek must name exactly one of them.
    if (in == out) {
      return failed;
    }
    const auto base = static_cast<off_type>(in ? m_read : m_write);
    if ((off < 0 && -off > base) || (off > 0 && off > size - base)) {
      return failed;
    }
    position = base + off;
    (in ? m_read : m_write) = static_cast<std::size_t>(position);
    return pos_type(position);
  }
  if (dir == std::ios_base::beg) {
    if (off < 0 || off > size) {
      return failed;
    }
    position = off;
  } else if (dir == std::ios_base::end) {
    if (off > 0 || -off > size) {
      return failed;
    }
    position = size + off;
  } else {
    return failed;
  }
  if (in) {
    m_read = static_cast<std::size_t>(position);
  }
  if (out) {
    m_write = static_cast<std::size_t>(position);
  }
  return pos_type(position);
}

template <class E>
typename BasicStringBuffer<E>::pos_type BasicStringBuffer<E>::seekpos(
    pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

template <class E>
typename BasicStringBuffer<E>::int_type BasicStringBuffer<E>::underflow() {
  if (!(m_mode & std::ios_base::in) || m_read >= m_text.size()) {
    return traits_type::eof();
  }
  return traits_type::to_int_type(m_text[m_read]);
}

template <class E>
typename BasicStringBuffer<E>::int_type BasicStringBuffer<E>::uflow() {
  const int_type c = underflow();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    ++m_read;
  }
  return c;
}

template <class E>
typename BasicStringBuffer<E>::int_type BasicStringBuffer<E>::pbackfail(int_type c) {
  // Putting back overwrites the previous unit with c instead of comparing them, so it changes what
  // str() returns.
  if (!(m_mode & std::ios_base::in) || m_read == 0 ||
      traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::eof();
  }
  --m_read;
  m_text[m_read] = traits_type::to_char_type(c);
  return c;
}

template <class E>
std::streamsize BasicStringBuffer<E>::xsputn(const Storage* s, std::streamsize n) {
  if (!(m_mode & std::ios_base::out) || n <= 0) {
    return 0;
  }
  for (std::streamsize i = 0; i < n; ++i) {
    write(s[i]);
  }
  // Counts the units taken, not stored: "a\n" in text mode stores three and returns 2.
  return n;
}

template <class E>
typename BasicStringBuffer<E>::int_type BasicStringBuffer<E>::overflow(int_type c) {
  if (!(m_mode & std::ios_base::out)) {
    return traits_type::eof();
  }
  // With nothing to write, 0 reports success because it differs from eof.
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return 0;
  }
  write(traits_type::to_char_type(c));
  return c;
}

BasicIstringStream<Platform::Utf8>::~BasicIstringStream() = default;

// The member definitions are visible only here, so another encoding needs its own instantiation.
template class BasicStringBuffer<Platform::Utf8>;
template class BasicStringBuffer<Platform::Utf16>;
template class BasicStringBuffer<Platform::Utf32>;

}  // namespace Lang
