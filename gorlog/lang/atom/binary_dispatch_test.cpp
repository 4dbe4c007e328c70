#include "lang/atom/binary_dispatch.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "lang/atom/ops_test_support.h"

namespace {

using Lang::Atom;
using Lang::TypeCode;
using OpsTest::kindAt;
using OpsTest::sampleOperands;
using OpsTest::withoutValue;

// The result kind of a Cast, from the rules for the table: every pair with
// Empty or BitBuffer gives Empty; Char32 is not made from UTF-8 or UTF-16
// texts; every other cast gives the target kind.
TypeCode castOracle(TypeCode target, TypeCode source) {
  if (withoutValue(target) || withoutValue(source)) return Lang::Empty;
  if (target == Lang::Char32 && (source == Lang::String8 || source == Lang::String16)) {
    return Lang::Empty;
  }
  return target;
}

TEST(BinaryDispatchTest, CastTableResultKinds) {
  const std::vector<Atom> samples = sampleOperands();
  for (unsigned row = 0; row < Lang::DISPATCH_KINDS; ++row) {
    for (unsigned column = 0; column < Lang::DISPATCH_KINDS; ++column) {
      SCOPED_TRACE(testing::Message() << "target " << kindAt(row) << ", source " << kindAt(column));
      const Atom carrier = Atom::makeCarrier(kindAt(row));
      const Atom result = Lang::BinaryDispatch<Lang::Cast>::call(carrier, samples[column]);
      EXPECT_EQ(result.getTypeCode(), castOracle(kindAt(row), kindAt(column)));
    }
  }
}

// Every table gives Empty for an Empty or BitBuffer operand on either side.
template <template <class, class> class Op>
void expectEmptyAndBitBufferGiveEmpty(const char* name) {
  SCOPED_TRACE(name);
  const std::vector<Atom> samples = sampleOperands();
  for (unsigned i = 0; i < Lang::DISPATCH_KINDS; ++i) {
    for (unsigned j = 0; j < Lang::DISPATCH_KINDS; ++j) {
      if (!withoutValue(kindAt(i)) && !withoutValue(kindAt(j))) continue;
      SCOPED_TRACE(testing::Message() << "left " << kindAt(i) << ", right " << kindAt(j));
      EXPECT_EQ(Lang::BinaryDispatch<Op>::call(samples[i], samples[j]).getTypeCode(), Lang::Empty);
    }
  }
}

TEST(BinaryDispatchTest, EmptyAndBitBufferRowsAndColumnsGiveEmpty) {
  expectEmptyAndBitBufferGiveEmpty<Lang::Add>("Add");
  expectEmptyAndBitBufferGiveEmpty<Lang::Subtract>("Subtract");
  expectEmptyAndBitBufferGiveEmpty<Lang::Multiply>("Multiply");
  expectEmptyAndBitBufferGiveEmpty<Lang::Divide>("Divide");
  expectEmptyAndBitBufferGiveEmpty<Lang::Modulus>("Modulus");
  expectEmptyAndBitBufferGiveEmpty<Lang::ShiftRight>("ShiftRight");
  expectEmptyAndBitBufferGiveEmpty<Lang::ShiftLeft>("ShiftLeft");
  expectEmptyAndBitBufferGiveEmpty<Lang::BinaryAnd>("BinaryAnd");
  expectEmptyAndBitBufferGiveEmpty<Lang::BinaryOr>("BinaryOr");
  expectEmptyAndBitBufferGiveEmpty<Lang::BinaryXor>("BinaryXor");
  expectEmptyAndBitBufferGiveEmpty<Lang::Less>("Less");
  expectEmptyAndBitBufferGiveEmpty<Lang::Cast>("Cast");
}

TEST(BinaryDispatchTest, StrayKindCodesDispatchAsEmpty) {
  const Atom stray = Atom::makeCarrier(static_cast<TypeCode>(42));
  EXPECT_EQ(stray.getDispatchIndex(), 0u);
  EXPECT_EQ(Atom::makeCarrier(static_cast<TypeCode>(-7)).getDispatchIndex(), 0u);
  EXPECT_EQ(Lang::BinaryDispatch<Lang::Cast>::call(Atom::makeCarrier(Lang::Int32), stray)
                .getTypeCode(),
            Lang::Empty);
  EXPECT_TRUE(stray == Atom());
  EXPECT_EQ(stray.cast(Lang::Int8).asInt8(), Lang::NULL_INT8);
}

TEST(BinaryDispatchTest, TablesAreCompleteBeforeTheFirstCall) {
  using Table = Lang::BinaryDispatch<Lang::Divide>;
  for (const auto& cell : Table::dispatchTable) {
    EXPECT_NE(cell.load(), nullptr);
  }
  EXPECT_EQ(Table::dispatchTable[0].load(), &Table::emptyOp);
  // Bool with Bool holds a computing cell. (Naming binaryOp<Divide, bool,
  // bool> here would instantiate the generic, Empty body in this file: a
  // second definition of the cell that the linker may put into the table.)
  EXPECT_NE(Table::dispatchTable[1 * Lang::DISPATCH_KINDS + 1].load(), &Table::emptyOp);
  EXPECT_NE(Table::dispatchTable[1 * Lang::DISPATCH_KINDS + 1].load(), &Table::invalidDispatch);
  // Char16 (index 11) holds the cells of Uint16 (index 7).
  EXPECT_EQ(Table::dispatchTable[11 * Lang::DISPATCH_KINDS + 4].load(),
            Table::dispatchTable[7 * Lang::DISPATCH_KINDS + 4].load());
  EXPECT_EQ(Table::dispatchTable[4 * Lang::DISPATCH_KINDS + 11].load(),
            Table::dispatchTable[4 * Lang::DISPATCH_KINDS + 7].load());
}

TEST(BinaryDispatchTest, ConcurrentFirstCallsSwitchTheEntryOnce) {
  // BinaryOr is reached by no other test of this program before this one
  // runs; if it was, the entry is already switched and only the end state
  // and results are checked.
  using Table = Lang::BinaryDispatch<Lang::BinaryOr>;
  using Entry = Table::Cell;
  const Entry thunk = &Table::thunk_doDispatch;
  const Entry plain = &Table::doDispatch;
  const bool fresh = Table::dispatch.load() == thunk;
  constexpr int THREADS = 8;
  std::latch start(THREADS);
  std::vector<TypeCode> results(THREADS, Lang::Int32);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      results[t] = (Atom() | Atom(1)).getTypeCode();
    });
  }
  for (auto& thread : threads) thread.join();
  for (TypeCode kind : results) EXPECT_EQ(kind, Lang::Empty);
  EXPECT_EQ(Table::dispatch.load(), plain);
  if (fresh) {
    // Another operation's entry is untouched by this one's set-up.
    EXPECT_EQ(Lang::BinaryDispatch<Lang::BinaryAnd>::dispatch.load(),
              &Lang::BinaryDispatch<Lang::BinaryAnd>::thunk_doDispatch);
  }
}

TEST(BinaryDispatchTest, EqualCellsForEmpty) {
  const Atom empty;
  EXPECT_TRUE(empty == Atom());
  EXPECT_TRUE(empty == Atom(false));
  EXPECT_TRUE(Atom(false) == empty);
  EXPECT_FALSE(empty == Atom(true));
  EXPECT_FALSE(Atom(true) == empty);
  EXPECT_FALSE(empty == Atom(0));
  EXPECT_FALSE(empty == Atom(""));
  EXPECT_FALSE(empty < Atom(1));
  EXPECT_FALSE(Atom(1) < empty);
  const std::vector<Atom> samples = sampleOperands();
  const Atom& bits = samples[16];
  EXPECT_FALSE(bits == bits);
  EXPECT_TRUE(bits != bits);
  EXPECT_FALSE(bits < bits);
  EXPECT_FALSE(bits > bits);
  EXPECT_TRUE(bits <= bits);
  EXPECT_TRUE(bits >= bits);
}

}  // namespace
