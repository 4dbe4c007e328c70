// The ShiftLeft and ShiftRight tables: the left operand shifted by the
// right one (the count).
//
// Only Bool, the integer kinds and the character kinds take part, on either
// side. The result has the left operand's promoted kind alone (a small kind
// gives Int32, never a character or a narrower integer), and the count is
// reduced to the width of that kind, so every count has a defined result:
//
//   Int32 1 << 33       => Int32 2          (33 counts as 1)
//   Int32 1 << Int8 -1  => Int32 -2147483648 (-1 counts as 31)
//   Uint8 255 << 24     => Int32 -16777216  (carried out in 32 bits)
//   Uint32 1 << Int64 32 => Uint32 1        (the count's kind never matters)

#include <cstdint>
#include <type_traits>

#include "lang/atom/binary_dispatch.h"
#include "lang/atom/binary_dispatch_impl.h"
#include "lang/atom/promotion.h"

namespace Lang {

// Pairs this family does not define give Empty.
template <class L, class R> struct ShiftLeft : EmptyOperation {};
template <class L, class R> struct ShiftRight : EmptyOperation {};

namespace {

// The count's lowest five bits for a 32-bit result, six for a 64-bit one.
// The count is taken in two's complement, so -1 counts as 31 (or 63) and
// 2^32 + 1 as 1, whatever the count's own type.
template <class P, class R>
constexpr unsigned effectiveCount(R count) noexcept {
  constexpr std::uint64_t MASK = sizeof(P) * 8 - 1;
  return static_cast<unsigned>(Numeric::extend(count) & MASK);
}

template <class P>
constexpr P shiftLeft(std::make_unsigned_t<P> bits, unsigned count) noexcept {
  return Numeric::wrap<P>(static_cast<std::make_unsigned_t<P>>(bits << count));
}

// Zeros enter at the top for unsigned results, copies of the sign bit for
// signed ones (rounding toward minus infinity).
template <class P>
constexpr P shiftRight(std::make_unsigned_t<P> bits, unsigned count) noexcept {
  using U = std::make_unsigned_t<P>;
  constexpr U TOP = U(1) << (sizeof(U) * 8 - 1);
  if constexpr (std::is_signed_v<P>) {
    if ((bits & TOP) != 0) {
      return Numeric::wrap<P>(static_cast<U>(~(static_cast<U>(~bits) >> count)));
    }
  }
  return Numeric::wrap<P>(static_cast<U>(bits >> count));
}

template <bool LEFT, class L, class R>
Atom shiftCell(const Atom& a, const Atom& b) {
  // The result type: the left operand's type after integer promotion (int,
  // unsigned int, long long or unsigned long long).
  using P = Numeric::Promoted<L>;
  const auto bits = Numeric::widenedBits<P>(a.slotAs<L>());
  const unsigned count = effectiveCount<P>(b.slotAs<R>());
  Atom result;
  result.set(LEFT ? shiftLeft<P>(bits, count) : shiftRight<P>(bits, count));
  return result;
}

}  // namespace

template <class L, class R>
  requires(Numeric::IS_INTEGER<L> && Numeric::IS_INTEGER<R>)
struct ShiftLeft<L, R> {
  static Atom execute(const Atom& a, const Atom& b) { return shiftCell<true, L, R>(a, b); }
};

template <class L, class R>
  requires(Numeric::IS_INTEGER<L> && Numeric::IS_INTEGER<R>)
struct ShiftRight<L, R> {
  static Atom execute(const Atom& a, const Atom& b) { return shiftCell<false, L, R>(a, b); }
};

template struct BinaryDispatch<ShiftLeft>;
template struct BinaryDispatch<ShiftRight>;

}  // namespace Lang
