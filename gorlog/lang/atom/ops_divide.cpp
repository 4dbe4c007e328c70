// The Divide and Modulus tables. Both operands are brought to their common
// type (promotion.h) and divided there: integers truncate toward zero and
// the remainder takes the dividend's sign; floats follow IEEE 754 (x / 0 is
// an infinity or NaN). Modulus has no floating form, and texts are never
// divided: those pairs give Empty (the generic cells).
//
// An integer division must never bring the host process down, so its two
// limits have fixed results here:
//   - a zero divisor (Bool false, or 0 of any integer or character kind)
//     gives Empty, for Divide and Modulus alike;
//   - the most negative Int32 or Int64 divided by -1 gives that same value
//     (the true quotient wrapped at the width) with remainder 0.

#include <limits>
#include <optional>
#include <type_traits>

#include "lang/atom/binary_dispatch.h"
#include "lang/atom/binary_dispatch_impl.h"
#include "lang/atom/promotion.h"

namespace Lang {

// Pairs this family does not define give Empty.
template <class L, class R> struct Divide : EmptyOperation {};
template <class L, class R> struct Modulus : EmptyOperation {};

namespace {

// x / y truncated toward zero; nothing for y == 0. Division by -1 is
// negation in the unsigned type, so the most negative value wraps to
// itself instead of trapping.
template <class T>
std::optional<T> quotient(T x, T y) {
  static_assert(std::is_integral_v<T>);
  if (y == 0) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    if (y == -1) {
      using U = std::make_unsigned_t<T>;
      return Numeric::wrap<T>(static_cast<U>(U(0) - static_cast<U>(x)));
    }
  }
  return static_cast<T>(x / y);
}

// x % y with the sign of x; nothing for y == 0; 0 for y == -1.
template <class T>
std::optional<T> remainder(T x, T y) {
  static_assert(std::is_integral_v<T>);
  if (y == 0) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    if (y == -1) return T(0);
  }
  return static_cast<T>(x % y);
}

template <class T>
Atom resultOf(const std::optional<T>& value) {
  return value ? Atom(*value) : Atom();
}

}  // namespace

template <class L, class R>
  requires(Numeric::IS_NUMBER<L> && Numeric::IS_NUMBER<R>)
struct Divide<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    using T = Numeric::Common<L, R>;
    const T x = Numeric::convertTo<T>(a.slotAs<L>());
    const T y = Numeric::convertTo<T>(b.slotAs<R>());
    if constexpr (std::is_floating_point_v<T>) {
      return Atom(x / y);
    } else {
      return resultOf(quotient(x, y));
    }
  }
};

template <class L, class R>
  requires(Numeric::IS_INTEGER<L> && Numeric::IS_INTEGER<R>)
struct Modulus<L, R> {
  static Atom execute(const Atom& a, const Atom& b) {
    using T = Numeric::Common<L, R>;
    return resultOf(remainder(Numeric::convertTo<T>(a.slotAs<L>()),
                              Numeric::convertTo<T>(b.slotAs<R>())));
  }
};

template struct BinaryDispatch<Divide>;
template struct BinaryDispatch<Modulus>;

}  // namespace Lang
