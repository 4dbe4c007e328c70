/*
 * Implements a value that carries its own type: a kind code plus one slot that holds either the
 * bits of a scalar or an owning pointer to a string or bit buffer. Setters free the old payload
 * and then store the new one, so the kind and the slot change together. Getters read the slot
 * directly when the kind matches and otherwise go through the cast, which picks its conversion
 * from a dispatch table. Binary operators use such tables too, chosen by operation and indexed by
 * the kinds of both operands. Unary operators and steps switch on the kind here.
 */
#include "lang/atom/atom.h"

#include <cmath>
#include <new>

#include "lang/atom/binary_dispatch.h"
#include "lang/atom/value_text.h"
#include "lang/bit/buffer.h"

namespace Lang {

namespace {

// Copies the terminator as well, hence length + 1 units. The text must not be null, which
// storeText checks, and the array must be freed with delete[], as release does.
template <class U>
U* copyText(const U* text) {
  const std::size_t length = std::char_traits<U>::length(text);
  U* copy = new U[length + 1];
  std::char_traits<U>::copy(copy, text, length + 1);
  return copy;
}

bool isStringKind(TypeCode t) { return t == String8 || t == String16 || t == String32; }

}  // namespace

// Takes over the payload pointer without copying. The source must end up Empty with a zero slot,
// or both atoms would free the same payload. Without the self test, release would destroy the
// value that is about to be moved.
Atom& Atom::operator=(Atom&& other) noexcept {
  if (this != &other) {
    release();
    m_type = other.m_type;
    m_slot = other.m_slot;
    other.m_type = Empty;
    other.m_slot = 0;
  }
  return *this;
}

// The cast in each case must name the type the payload was allocated with, and arrays need
// delete[]. A null payload is fine, since deleting null does nothing. Zeroing kind and slot makes
// a second call harmless and gives store a clean slot to write into.
void Atom::release() noexcept {
  switch (m_type) {
    case String8:
      delete[] slotAs<char*>();
      break;
    case String16:
      delete[] slotAs<unsigned short*>();
      break;
    case String32:
      delete[] slotAs<wchar_t*>();
      break;
    case BitBuffer:
      delete slotAs<Bit::Buffer*>();
      break;
    default:
      break;
  }
  m_type = Empty;
  m_slot = 0;
}

void Atom::clear() noexcept { release(); }

// Copies only sizeof(T) bytes into a slot that release has just zeroed, so the bytes beyond a
// narrow value stay zero. operator! relies on this when it compares the whole slot with 0.
template <class T>
Atom& Atom::store(TypeCode type, const T& v) noexcept {
  release();
  m_type = type;
  std::memcpy(&m_slot, &v, sizeof(T));
  return *this;
}

// Null text is kept as a string kind with a null payload, which isNull and readText treat like
// empty text. The text must not point into this atom's own string, because release frees that
// before the copy is made.
template <class U>
Atom& Atom::storeText(TypeCode type, const U* text) {
  release();
  m_type = type;  // a failed copy leaves this kind with a null payload
  if (text != nullptr) {
    U* copy = copyText(text);
    std::memcpy(&m_slot, &copy, sizeof(copy));
  }
  return *this;
}

// Stored as one byte holding exactly 0 or 1, which is what reading the slot back as a bool
// expects.
Atom& Atom::set(const bool& v) {
  const unsigned char byte = v ? 1 : 0;
  return store(Bool, byte);
}
Atom& Atom::set(const signed char& v) { return store(Int8, v); }
Atom& Atom::set(const short& v) { return store(Int16, v); }
Atom& Atom::set(const int& v) { return store(Int32, v); }
Atom& Atom::set(const long long& v) { return store(Int64, v); }
Atom& Atom::set(const unsigned char& v) { return store(Uint8, v); }
Atom& Atom::set(const unsigned short& v) { return store(Uint16, v); }
Atom& Atom::set(const unsigned int& v) { return store(Uint32, v); }
Atom& Atom::set(const unsigned long long& v) { return store(Uint64, v); }
Atom& Atom::set(const char& v) { return store(Char8, v); }
Atom& Atom::set(const wchar_t& v) { return store(Char32, v); }
Atom& Atom::set(const float& v) { return store(Float32, v); }
Atom& Atom::set(const double& v) { return store(Float64, v); }
// Has a name of its own because Char16 and Uint16 share the C++ type unsigned short, so an
// overload of set could not tell them apart.
Atom& Atom::setChar16(const unsigned short& v) { return store(Char16, v); }
Atom& Atom::set(const char* text) { return storeText(String8, text); }
Atom& Atom::set(const unsigned short* text) { return storeText(String16, text); }
Atom& Atom::set(const wchar_t* text) { return storeText(String32, text); }

// Stores a deep copy that this atom owns. The kind is set before the allocation, so if that
// throws, the atom is a BitBuffer with a null payload, a state that release, operator! and cast
// handle.
Atom& Atom::set(const Bit::Buffer& buffer) {
  release();
  m_type = BitBuffer;
  Bit::Buffer* copy = new Bit::Buffer(buffer);
  std::memcpy(&m_slot, &copy, sizeof(copy));
  return *this;
}

// Strings and buffers are duplicated so that each atom frees its own payload. The self test is
// needed because storeText would free the text before copying it.
Atom& Atom::set(const Atom& other) {
  if (&other == this) {
    return *this;
  }
  switch (other.m_type) {
    case String8:
      return storeText(String8, other.slotAs<const char*>());
    case String16:
      return storeText(String16, other.slotAs<const unsigned short*>());
    case String32:
      return storeText(String32, other.slotAs<const wchar_t*>());
    case BitBuffer: {
      const Bit::Buffer* buffer = other.slotAs<const Bit::Buffer*>();
      if (buffer == nullptr) {
        release();
        m_type = BitBuffer;
        return *this;
      }
      return set(*buffer);
    }
    // These kinds own nothing on the heap, so copying the raw slot is enough.
    default:
      release();
      m_type = other.m_type;
      m_slot = other.m_slot;
      return *this;
  }
}

// Makes an atom that has a kind but a zero slot. cast passes it as the left operand only to select
// the table entry for the target kind; its value means nothing.
Atom Atom::makeCarrier(TypeCode kind) noexcept {
  Atom carrier;
  carrier.m_type = kind;
  return carrier;
}

// Each numeric kind reserves one value as its null, so an atom set to that value cannot be told
// from a null one. Bool and BitBuffer have no such value and are never null, even when the buffer
// pointer is. An empty string counts as null, and so does an Empty atom.
bool Atom::isNull() const {
  switch (m_type) {
    case Bool:
    case BitBuffer:
      return false;
    case Int8: return slotAs<signed char>() == NULL_INT8;
    case Int16: return slotAs<short>() == NULL_INT16;
    case Int32: return slotAs<int>() == NULL_INT32;
    case Int64: return slotAs<long long>() == NULL_INT64;
    case Uint8: return slotAs<unsigned char>() == NULL_UINT8;
    case Uint16: return slotAs<unsigned short>() == NULL_UINT16;
    case Uint32: return slotAs<unsigned int>() == NULL_UINT32;
    case Uint64: return slotAs<unsigned long long>() == NULL_UINT64;
    case Char8: return slotAs<char>() == 0;
    case Char16: return slotAs<unsigned short>() == 0;
    case Char32: return slotAs<wchar_t>() == 0;
    case Float32: return slotAs<float>() == NULL_FLOAT32;
    case Float64: return slotAs<double>() == NULL_FLOAT64;
    case String8: {
      const char* text = slotAs<const char*>();
      return text == nullptr || text[0] == 0;
    }
    case String16: {
      const unsigned short* text = slotAs<const unsigned short*>();
      return text == nullptr || text[0] == 0;
    }
    case String32: {
      const wchar_t* text = slotAs<const wchar_t*>();
      return text == nullptr || text[0] == 0;
    }
    default:
      return true;
  }
}

// Tests for zero or emptiness, not for the reserved null values of isNull. A string is judged by
// its length alone: "0" counts as true, "" as false.
bool Atom::operator!() const {
  switch (m_type) {
    case Bool: return !slotAs<bool>();
    // Compared as a number, not by slot bits, because -0.0 has a nonzero bit pattern but must
    // count as zero.
    case Float32: return slotAs<float>() == 0.0f;
    case Float64: return slotAs<double>() == 0.0;
    case String8:
    case String16:
    case String32:
      return isNull();
    case BitBuffer: {
      const Bit::Buffer* buffer = slotAs<const Bit::Buffer*>();
      return buffer == nullptr || buffer->getLength() == 0;
    }
    default:
      // Integers and characters: the slot beyond the value is zero.
      return isOrdinaryKind(m_type) ? m_slot == 0 : true;
  }
}

// Typed getters -------------------------------------------------------------

namespace {

// Reads an Atom as the value type of `kind`: Empty gives `null`, the own
// kind its value, anything else its cast (Empty result: `null`).
template <class T>
T readAs(const Atom& atom, TypeCode kind, T null) {
  if (!isOrdinaryKind(atom.getTypeCode())) {
    return null;
  }
  // The atom's own kind is read straight from the slot, with no trip through the dispatch table.
  if (atom.getTypeCode() == kind) {
    return atom.slotAs<T>();
  }
  const Atom converted = atom.cast(kind);
  // The kind must be checked before the slot is read: cast can return an Empty atom, whose slot
  // holds no T.
  return converted.getTypeCode() == kind ? converted.slotAs<T>() : null;
}

template <class E>
Platform::BasicString<E> readText(const Atom& atom, TypeCode kind) {
  using Unit = typename E::Storage;
  if (!isOrdinaryKind(atom.getTypeCode())) {
    return {};
  }
  if (atom.getTypeCode() == kind) {
    const Unit* text = atom.slotAs<const Unit*>();
    return text == nullptr ? Platform::BasicString<E>() : Platform::BasicString<E>(text);
  }
  Platform::BasicString<E> number;
  // Tried before the cast. When it reports success its text is the result and no intermediate atom
  // is built.
  if (Private::numberText(atom, number)) {
    return number;
  }
  const Atom converted = atom.cast(kind);
  if (converted.getTypeCode() != kind) {
    return {};
  }
  // This pointer belongs to the local atom and dies with it, so the result string is made from it
  // before returning.
  const Unit* text = converted.slotAs<const Unit*>();
  return text == nullptr ? Platform::BasicString<E>() : Platform::BasicString<E>(text);
}

}  // namespace

bool Atom::asBool() const { return readAs<bool>(*this, Bool, false); }
// Each of these getters pairs a kind with the null to return for an Empty atom, so a stored null
// and an Empty atom read the same to the caller.
signed char Atom::asInt8() const { return readAs(*this, Int8, NULL_INT8); }
short Atom::asInt16() const { return readAs(*this, Int16, NULL_INT16); }
int Atom::asInt32() const { return readAs(*this, Int32, NULL_INT32); }
long long Atom::asInt64() const { return readAs(*this, Int64, NULL_INT64); }
unsigned char Atom::asUint8() const { return readAs(*this, Uint8, NULL_UINT8); }
unsigned short Atom::asUint16() const { return readAs(*this, Uint16, NULL_UINT16); }
unsigned int Atom::asUint32() const { return readAs(*this, Uint32, NULL_UINT32); }
unsigned long long Atom::asUint64() const { return readAs(*this, Uint64, NULL_UINT64); }
char Atom::asChar8() const { return readAs(*this, Char8, NULL_CHAR8); }
unsigned short Atom::asChar16() const { return readAs(*this, Char16, NULL_CHAR16); }
wchar_t Atom::asChar32() const { return readAs(*this, Char32, NULL_CHAR32); }
float Atom::asFloat32() const { return readAs(*this, Float32, NULL_FLOAT32); }
double Atom::asFloat64() const { return readAs(*this, Float64, NULL_FLOAT64); }

Platform::BasicString<Platform::Utf8> Atom::asString8() const {
  return readText<Platform::Utf8>(*this, String8);
}
Platform::BasicString<Platform::Utf16> Atom::asString16() const {
  return readText<Platform::Utf16>(*this, String16);
}
Platform::BasicString<Platform::Utf32> Atom::asString32() const {
  return readText<Platform::Utf32>(*this, String32);
}

// Conversion ----------------------------------------------------------------

namespace {

// The target's null value as an Atom of the target kind (Empty for Bool and
// BitBuffer, which have none).
Atom nullOf(TypeCode target) {
  Atom result;
  switch (target) {
    case Int8: return Atom(NULL_INT8);
    case Int16: return Atom(NULL_INT16);
    case Int32: return Atom(NULL_INT32);
    case Int64: return Atom(NULL_INT64);
    case Uint8: return Atom(NULL_UINT8);
    case Uint16: return Atom(NULL_UINT16);
    case Uint32: return Atom(NULL_UINT32);
    case Uint64: return Atom(NULL_UINT64);
    case Char8: return Atom(NULL_CHAR8);
    // Goes through setChar16 because a plain unsigned short would be stored as Uint16. setChar16
    // returns a reference, so std::move avoids a copy.
    case Char16: return std::move(result.setChar16(NULL_CHAR16));
    case Char32: return Atom(NULL_CHAR32);
    case Float32: return Atom(NULL_FLOAT32);
    case Float64: return Atom(NULL_FLOAT64);
    case String8: return Atom("");
    case String16: {
      // There is no string literal of unsigned short units, so an array with just the terminator
      // serves as the empty text.
      const unsigned short none[1] = {0};
      return Atom(static_cast<const unsigned short*>(none));
    }
    case String32: return Atom(L"");
    default: return result;
  }
}

}  // namespace

// An invalid target gives Empty, while an Empty source gives the target's null: Empty cast to
// Int32 is NULL_INT32. Cast to Bool it stays Empty, which readAs then turns into false.
Atom Atom::cast(TypeCode target) const {
  if (!isOrdinaryKind(target)) {
    return Atom();
  }
  if (!isOrdinaryKind(m_type)) {
    return nullOf(target);
  }
  // A buffer becomes text as hex digits, made once in UTF-8 and converted for the wider string
  // kinds. A null buffer gives empty text.
  if (m_type == BitBuffer && isStringKind(target)) {
    const Bit::Buffer* buffer = slotAs<const Bit::Buffer*>();
    const Platform::BasicString<Platform::Utf8> hex =
        buffer == nullptr ? Platform::BasicString<Platform::Utf8>()
                          : buffer->toString(Bit::Buffer::Hex);
    if (target == String8) {
      return Atom(hex.c_str());
    }
    if (target == String16) {
      return Atom(Platform::BasicString<Platform::Utf16>(hex).c_str());
    }
    return Atom(Platform::BasicString<Platform::Utf32>(hex).c_str());
  }
  return BinaryDispatch<Cast>::call(makeCarrier(target), *this);
}

// Unary operators -------------------------------------------------------------

Atom Atom::operator~() const {
  switch (m_type) {
    case Bool: return Atom(!slotAs<bool>());
    case Int8:
    case Uint8:
    case Char8:
      return Atom(static_cast<int>(~static_cast<unsigned>(slotAs<unsigned char>())));
    case Int16:
    case Uint16:
    case Char16:
      return Atom(static_cast<int>(~static_cast<unsigned>(slotAs<unsigned short>())));
    case Int32:
    case Uint32:
    case Char32:
      return Atom(~slotAs<unsigned int>());
    case Int64:
    case Uint64:
      return Atom(~slotAs<unsigned long long>());
    default:
      return *this;
  }
}

// Kinds narrower than 32 bits are promoted to int, so an Int8 of -128 gives 128 without overflow.
// Unsigned 32-bit and 64-bit kinds stay unsigned: a Uint32 of 1 becomes 4294967295. Reserved null
// values get no special treatment.
Atom Atom::operator-() const {
  switch (m_type) {
    case Bool: return Atom(-static_cast<int>(slotAs<bool>()));
    case Uint8: return Atom(-static_cast<int>(slotAs<unsigned char>()));
    case Uint16:
    case Char16:
      return Atom(-static_cast<int>(slotAs<unsigned short>()));
    case Int8: return Atom(-static_cast<int>(slotAs<signed char>()));
    case Char8: return Atom(-static_cast<int>(slotAs<char>()));
    case Int16: return Atom(-static_cast<int>(slotAs<short>()));
    // Wrap around at the minimum: negate in the unsigned type.
    case Int32:
    case Char32:
      return Atom(static_cast<int>(0u - slotAs<unsigned int>()));
    case Int64: return Atom(static_cast<long long>(0ull - slotAs<unsigned long long>()));
    case Uint32: return Atom(0u - slotAs<unsigned int>());
    case Uint64: return Atom(0ull - slotAs<unsigned long long>());
    case Float32: return Atom(-slotAs<float>());
    case Float64: return Atom(-slotAs<double>());
    default:
      return *this;
  }
}

// Hands the value to change in its unsigned or floating type, then casts back so that the atom
// keeps its kind. A Bool flips whichever way the step goes, and kinds without a case are left
// alone.
template <class F>
Atom& Atom::step(F&& change) {
  switch (m_type) {
    case Bool: return set(!slotAs<bool>());
    case Int8: return set(static_cast<signed char>(change(slotAs<unsigned char>())));
    case Uint8: return set(static_cast<unsigned char>(change(slotAs<unsigned char>())));
    case Char8: return set(static_cast<char>(change(slotAs<unsigned char>())));
    case Int16: return set(static_cast<short>(change(slotAs<unsigned short>())));
    case Uint16: return set(static_cast<unsigned short>(change(slotAs<unsigned short>())));
    case Char16: return setChar16(static_cast<unsigned short>(change(slotAs<unsigned short>())));
    case Int32: return set(static_cast<int>(change(slotAs<unsigned int>())));
    case Uint32: return set(static_cast<unsigned int>(change(slotAs<unsigned int>())));
    case Char32: return set(static_cast<wchar_t>(change(slotAs<unsigned int>())));
    case Int64: return set(static_cast<long long>(change(slotAs<unsigned long long>())));
    case Uint64: return set(change(slotAs<unsigned long long>()));
    case Float32: return set(static_cast<float>(change(slotAs<float>())));
    case Float64: return set(change(slotAs<double>()));
    default:
      return *this;
  }
}

// Integers step in their unsigned type (promoted at least to unsigned int),
// so the wrap-around is defined; the result is cut back to the kind's width.
Atom& Atom::operator++() {
  return step([](auto v) {
    using T = decltype(v);
    if constexpr (std::is_floating_point_v<T>) {
      return v + T(1);
    } else {
      using U = std::common_type_t<T, unsigned int>;
      // A Uint8 of 255 becomes 256 here and is cut to 0 in step; an Int8 of 127 becomes 128 and is
      // stored as -128. 64-bit values stay 64 bits wide, since the common type is then the wider
      // one.
      return static_cast<U>(static_cast<U>(v) + 1u);
    }
  });
}

Atom& Atom::operator--() {
  return step([](auto v) {
    using T = decltype(v);
    if constexpr (std::is_floating_point_v<T>) {
      return v - T(1);
    } else {
      using U = std::common_type_t<T, unsigned int>;
      // A Uint8 of 0 becomes 4294967295 here and is cut to 255 in step.
      return static_cast<U>(static_cast<U>(v) - 1u);
    }
  });
}

// The copy must be taken before the step, as it is the result. For a string or buffer this
// duplicates the payload although the step changes nothing.
Atom Atom::operator++(int) {
  Atom old(*this);
  ++*this;
  return old;
}

Atom Atom::operator--(int) {
  Atom old(*this);
  --*this;
  return old;
}

// Binary operators ------------------------------------------------------------

Atom operator+(const Atom& a, const Atom& b) { return BinaryDispatch<Add>::call(a, b); }
// The operators differ only in the operation tag that selects the table; what a pair of kinds
// yields is decided by the entry found there.
Atom operator-(const Atom& a, const Atom& b) { return BinaryDispatch<Subtract>::call(a, b); }
Atom operator*(const Atom& a, const Atom& b) { return BinaryDispatch<Multiply>::call(a, b); }
Atom operator/(const Atom& a, const Atom& b) { return BinaryDispatch<Divide>::call(a, b); }
Atom operator%(const Atom& a, const Atom& b) { return BinaryDispatch<Modulus>::call(a, b); }
Atom operator>>(const Atom& a, const Atom& b) { return BinaryDispatch<ShiftRight>::call(a, b); }
Atom operator<<(const Atom& a, const Atom& b) { return BinaryDispatch<ShiftLeft>::call(a, b); }
Atom operator&(const Atom& a, const Atom& b) { return BinaryDispatch<BinaryAnd>::call(a, b); }
Atom operator|(const Atom& a, const Atom& b) { return BinaryDispatch<BinaryOr>::call(a, b); }
Atom operator^(const Atom& a, const Atom& b) { return BinaryDispatch<BinaryXor>::call(a, b); }

template <>
Atom binaryOp<Equal, void, void>(const Atom&, const Atom&) {
  return Atom(true);
}
// Empty equals false but not true. The table is indexed by ordered pairs, so the mirrored case
// needs its own function below.
template <>
Atom binaryOp<Equal, void, bool>(const Atom&, const Atom& b) {
  return Atom(!b.asBool());
}
template <>
Atom binaryOp<Equal, bool, void>(const Atom& a, const Atom&) {
  return Atom(!a.asBool());
}

bool operator==(const Atom& a, const Atom& b) {
  // The Empty row and column are loaded with emptyOp like every table; the
  // three cells that make Empty equal Empty and Bool false are stored here,
  // always the same values, before the Equal entry is used.
  using Table = BinaryDispatch<Equal>;
  // The table is laid out row by row, left kind first, with Empty at 0 and Bool at 1. Index 0 is
  // Empty with Empty, 1 is Empty with Bool, and DISPATCH_KINDS, the start of the second row, is
  // Bool with Empty.
  Table::dispatchTable[0].store(&binaryOp<Equal, void, void>, std::memory_order_release);
  Table::dispatchTable[1].store(&binaryOp<Equal, void, bool>, std::memory_order_release);
  Table::dispatchTable[DISPATCH_KINDS].store(&binaryOp<Equal, bool, void>,
                                             std::memory_order_release);
  return Table::call(a, b).asBool();
}

bool operator!=(const Atom& a, const Atom& b) { return !(a == b); }
// The other orderings are derived from this one. If neither operand is less than the other, both
// <= and >= hold, even where == says they differ.
bool operator<(const Atom& a, const Atom& b) { return BinaryDispatch<Less>::call(a, b).asBool(); }
bool operator>(const Atom& a, const Atom& b) { return b < a; }
bool operator<=(const Atom& a, const Atom& b) { return !(a > b); }
bool operator>=(const Atom& a, const Atom& b) { return !(a < b); }
// Being an overloaded operator, this evaluates both operand expressions before the call, unlike
// the built-in form. Truth is that of operator!, applied twice.
bool operator&&(const Atom& a, const Atom& b) { return !!a && !!b; }
bool operator||(const Atom& a, const Atom& b) { return !!a || !!b; }

}  // namespace Lang
