#pragma once
// Definitions of the BinaryDispatch members. Include only in the .cpp of an
// operation family, after its specialisations of Op<L, R>, and instantiate
// the family's table there: template struct Lang::BinaryDispatch<Lang::Op>;

#include "lang/atom/binary_dispatch.h"

namespace Lang {

template <template <class, class> class Op>
constinit std::array<std::atomic<typename BinaryDispatch<Op>::Cell>, BinaryDispatch<Op>::CELLS>
    BinaryDispatch<Op>::dispatchTable = BinaryDispatch<Op>::initialTable();

template <template <class, class> class Op>
constinit std::atomic<typename BinaryDispatch<Op>::Cell> BinaryDispatch<Op>::dispatch{
    &BinaryDispatch<Op>::thunk_doDispatch};

template <template <class, class> class Op>
Atom BinaryDispatch<Op>::doDispatch(const Atom& a, const Atom& b) {
  const std::size_t cell = a.getDispatchIndex() * DISPATCH_KINDS + b.getDispatchIndex();
  return dispatchTable[cell].load(std::memory_order_acquire)(a, b);
}

template <template <class, class> class Op>
Atom BinaryDispatch<Op>::thunk_doDispatch(const Atom& a, const Atom& b) {
  // The tables are delivered complete; this only guarantees that no call
  // can reach an unset cell. Concurrent first calls store the same values.
  for (auto& cell : dispatchTable) {
    if (cell.load(std::memory_order_relaxed) == nullptr) {
      cell.store(&invalidDispatch, std::memory_order_relaxed);
    }
  }
  dispatch.store(&doDispatch, std::memory_order_release);
  return doDispatch(a, b);
}

template <template <class, class> class Op>
Atom BinaryDispatch<Op>::invalidDispatch(const Atom&, const Atom&) {
  return Atom();
}

template <template <class, class> class Op>
Atom BinaryDispatch<Op>::emptyOp(const Atom&, const Atom&) {
  return Atom();
}

}  // namespace Lang
