// The BinaryAnd, BinaryOr and BinaryXor tables.
//
// Only Bool, the integer kinds and the character kinds take part, on either
// side. The result kind is the arithmetic one (small kinds count as Int32,
// then the wider, or at equal width the unsigned, of the two wins); each
// operand is extended to that width by its own signedness before the bits
// are combined, and the result is never narrowed back:
//
//   Int8 -16 ^ Uint8 255     => Int32 -241
//   Uint32 4294967295 & Int64 -1 => Int64 4294967295
//   Int8 -1 | Uint64 0       => Uint64 18446744073709551615

#include <cstdint>
#include <functional>
#include <type_traits>

#include "lang/atom/binary_dispatch.h"
#include "lang/atom/binary_dispatch_impl.h"
#include "lang/atom/promotion.h"

namespace Lang {

// Pairs this family does not define give Empty.
template <class L, class R> struct BinaryAnd : EmptyOperation {};
template <class L, class R> struct BinaryOr : EmptyOperation {};
template <class L, class R> struct BinaryXor : EmptyOperation {};

namespace {

template <class Combine, class L, class R>
Atom bitwiseCell(const Atom& a, const Atom& b) {
  using C = Numeric::Common<L, R>;
  using U = std::make_unsigned_t<C>;
  const U bits =
      Combine()(Numeric::widenedBits<C>(a.slotAs<L>()), Numeric::widenedBits<C>(b.slotAs<R>()));
  Atom result;
  result.set(Numeric::wrap<C>(bits));
  return result;
}

}  // namespace

template <class L, class R>
  requires(Numeric::IS_INTEGER<L> && Numeric::IS_INTEGER<R>)
struct BinaryAnd<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    return bitwiseCell<std::bit_and<>, L, R>(a, b);
  }
};

template <class L, class R>
  requires(Numeric::IS_INTEGER<L> && Numeric::IS_INTEGER<R>)
struct BinaryOr<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    return bitwiseCell<std::bit_or<>, L, R>(a, b);
  }
};

template <class L, class R>
  requires(Numeric::IS_INTEGER<L> && Numeric::IS_INTEGER<R>)
struct BinaryXor<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    return bitwiseCell<std::bit_xor<>, L, R>(a, b);
  }
};

template struct BinaryDispatch<BinaryAnd>;
template struct BinaryDispatch<BinaryOr>;
template struct BinaryDispatch<BinaryXor>;

}  // namespace Lang
