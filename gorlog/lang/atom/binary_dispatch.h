#pragma once
// The operator tables of Lang::Atom.
//
//   Lang::Atom r = Lang::BinaryDispatch<Lang::Cast>::call(carrier, value);
//
// Each of the thirteen operations owns a 19 x 19 table of cell functions,
// row = left operand's getDispatchIndex(), column = right operand's. The
// Empty and BitBuffer rows and columns hold emptyOp; every other cell holds
// binaryOp<Op, L, R> for the value types of its row and column, which
// forwards to Op<L, R>::execute. An operation family defines, in its own
// .cpp, the generic Op<L, R> (yields Empty) and the pairs it supports, and
// instantiates its table there:
//
//   // lang/atom/ops_cast.cpp
//   template <class L, class R> struct Cast : EmptyOperation {};
//   template <class L, class R> requires (...) struct Cast<L, R> {...};
//   template struct Lang::BinaryDispatch<Lang::Cast>;
//
// Char16 has no value type of its own: its row and column hold the cells
// of Uint16 (unsigned short). For Cast the left operand only carries the
// target kind; a cell shared by Uint16 and Char16 gives its result the
// row's kind.
//
// Threads: the tables are constant-initialised; an entry starts as
// thunk_doDispatch, which fills any unset cell and then switches the entry
// to doDispatch with a release store. Every cell and the entry are atomic
// pointers, so concurrent first calls store identical values.

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

#include "lang/atom/atom.h"

namespace Lang {

// Generic operation body: a pair the operation does not define.
struct EmptyOperation {
  static Atom execute(const Atom&, const Atom&) { return Atom(); }
};

// The thirteen operations. They are only declared here: each family's .cpp
// defines the generic body (EmptyOperation) and the pairs it supports, next
// to the one instantiation of its table. Any other file that names a cell
// such as Add<int, int> fails to compile instead of silently building a
// second, empty copy of it.
template <class L, class R> struct Add;
template <class L, class R> struct Subtract;
template <class L, class R> struct Multiply;
template <class L, class R> struct Divide;
template <class L, class R> struct Modulus;
template <class L, class R> struct ShiftRight;
template <class L, class R> struct ShiftLeft;
template <class L, class R> struct BinaryAnd;
template <class L, class R> struct BinaryOr;
template <class L, class R> struct BinaryXor;
template <class L, class R> struct Equal;
template <class L, class R> struct Less;
template <class L, class R> struct Cast;

// binaryOp<Op, L, R>(a, b): the cell for left value type L, right value
// type R. Reads nothing itself; the operation body does the work.
template <template <class, class> class Op, class L, class R>
Atom binaryOp(const Atom& a, const Atom& b) {
  return Op<L, R>::execute(a, b);
}

// The three Equal cells of the Empty row and column, which operator== puts
// into the Equal table: Empty equals Empty, and Empty equals Bool false.
template <>
Atom binaryOp<Equal, void, void>(const Atom& a, const Atom& b);
template <>
Atom binaryOp<Equal, void, bool>(const Atom& a, const Atom& b);
template <>
Atom binaryOp<Equal, bool, void>(const Atom& a, const Atom& b);

namespace Private {

// Value types by table index (void: Empty and BitBuffer, no cells).
template <std::size_t INDEX> struct ValueTypeAt { using type = void; };
template <> struct ValueTypeAt<1> { using type = bool; };
template <> struct ValueTypeAt<2> { using type = signed char; };
template <> struct ValueTypeAt<3> { using type = short; };
template <> struct ValueTypeAt<4> { using type = int; };
template <> struct ValueTypeAt<5> { using type = long long; };
template <> struct ValueTypeAt<6> { using type = unsigned char; };
template <> struct ValueTypeAt<7> { using type = unsigned short; };
template <> struct ValueTypeAt<8> { using type = unsigned int; };
template <> struct ValueTypeAt<9> { using type = unsigned long long; };
template <> struct ValueTypeAt<10> { using type = char; };
template <> struct ValueTypeAt<11> { using type = unsigned short; };  // Char16 = Uint16
template <> struct ValueTypeAt<12> { using type = float; };
template <> struct ValueTypeAt<13> { using type = double; };
template <> struct ValueTypeAt<14> { using type = char*; };
template <> struct ValueTypeAt<15> { using type = unsigned short*; };
template <> struct ValueTypeAt<17> { using type = wchar_t; };
template <> struct ValueTypeAt<18> { using type = wchar_t*; };

}  // namespace Private

template <template <class, class> class Op>
struct BinaryDispatch {
  using Cell = Atom (*)(const Atom&, const Atom&);
  static constexpr std::size_t CELLS = DISPATCH_KINDS * DISPATCH_KINDS;

  // Cell (i, j) is element i * 19 + j.
  static std::array<std::atomic<Cell>, CELLS> dispatchTable;
  // The entry: thunk_doDispatch until the first call, then doDispatch.
  static std::atomic<Cell> dispatch;

  // call(): the operation on a and b through the entry.
  static Atom call(const Atom& a, const Atom& b) {
    return dispatch.load(std::memory_order_acquire)(a, b);
  }

  static Atom doDispatch(const Atom& a, const Atom& b);
  static Atom thunk_doDispatch(const Atom& a, const Atom& b);
  static Atom invalidDispatch(const Atom& a, const Atom& b);
  static Atom emptyOp(const Atom& a, const Atom& b);

  // The cell that the table is loaded with at (row, column).
  template <std::size_t ROW, std::size_t COLUMN>
  static constexpr Cell initialCell() {
    using L = typename Private::ValueTypeAt<ROW>::type;
    using R = typename Private::ValueTypeAt<COLUMN>::type;
    if constexpr (std::is_void_v<L> || std::is_void_v<R>) {
      return &emptyOp;
    } else {
      return &binaryOp<Op, L, R>;
    }
  }

  template <std::size_t... I>
  static constexpr std::array<std::atomic<Cell>, CELLS> makeTable(std::index_sequence<I...>) {
    return {{initialCell<I / DISPATCH_KINDS, I % DISPATCH_KINDS>()...}};
  }
  static constexpr std::array<std::atomic<Cell>, CELLS> initialTable() {
    return makeTable(std::make_index_sequence<CELLS>{});
  }
};

// Each family's .cpp instantiates its own table (the members are defined in
// binary_dispatch_impl.h, which only those files include).
extern template struct BinaryDispatch<Add>;
extern template struct BinaryDispatch<Subtract>;
extern template struct BinaryDispatch<Multiply>;
extern template struct BinaryDispatch<Divide>;
extern template struct BinaryDispatch<Modulus>;
extern template struct BinaryDispatch<ShiftRight>;
extern template struct BinaryDispatch<ShiftLeft>;
extern template struct BinaryDispatch<BinaryAnd>;
extern template struct BinaryDispatch<BinaryOr>;
extern template struct BinaryDispatch<BinaryXor>;
extern template struct BinaryDispatch<Equal>;
extern template struct BinaryDispatch<Less>;
extern template struct BinaryDispatch<Cast>;

}  // namespace Lang
