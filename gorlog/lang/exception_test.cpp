/*
 * Checks the texts that exceptions carry through construction, copying, setting and throwing, and
 * the messages the derived classes format. Expected texts are largely exact strings, so a changed
 * wording fails here. The throwing cases run the whole path: the macro builds a location in the
 * calling thread's buffer, stores it in the exception and throws a copy that must keep its derived
 * type. The last case covers that buffer alone, its length limit and its separation between
 * threads.
 */
#include "lang/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lang::Exception;
using String = Lang::Exception::String;

// A scoped enumeration has no stream output of its own, so it can appear in a message only after
// conversion to a number.
enum class Month { January = 1, December = 12 };

TEST(ExceptionTest, ConstructorsKeepTextsAndStartWithEmptyStack) {
  const Exception e(String("broken"), String("here(1) : f"));
  EXPECT_STREQ(e.what(), "broken");
  EXPECT_STREQ(e.where(), "here(1) : f");
  EXPECT_STREQ(e.callStack(), "");

  // The constructor keeps an empty message as it is; only the setter puts a placeholder in its
  // place.
  const Exception empty(String(""), String(""));
  EXPECT_STREQ(empty.what(), "");

  const std::runtime_error standard("standard failure");
  const Exception wrapped(standard, Exception::defaultLocation());
  EXPECT_STREQ(wrapped.what(), "standard failure");
  EXPECT_STREQ(wrapped.where(), "Unknown Location");
}

TEST(ExceptionTest, WrappingNullWhatGivesEmptyMessage) {
  struct NullWhat : std::exception {
    const char* what() const noexcept override { return nullptr; }
  };
  // A null pointer must be caught before a string is built from it, and the result is an empty
  // text, not a placeholder.
  const Exception e(NullWhat{}, String("loc"));
  EXPECT_STREQ(e.what(), "");
}

TEST(ExceptionTest, SettersReplaceEmptyTexts) {
  Exception e(String("m"), String("l"));
  e.what(String(""));
  e.callStack(String(""));
  // The location is the one text without a placeholder, so empty stays empty here.
  e.where(String(""));
  EXPECT_STREQ(e.what(), "(null message)");
  EXPECT_STREQ(e.callStack(), "(Unknown stack)");
  EXPECT_STREQ(e.where(), "");
  e.callStack(String("frame"));
  EXPECT_STREQ(e.callStack(), "frame");
}

TEST(ExceptionTest, CopyAndAssignmentCopyAllThreeTexts) {
  Exception source(String("m"), String("l"));
  source.callStack(String("s"));
  Exception copy(source);
  EXPECT_STREQ(copy.what(), "m");
  EXPECT_STREQ(copy.where(), "l");
  EXPECT_STREQ(copy.callStack(), "s");

  // The target's stack starts empty, so "s" can only have come from the assignment.
  Exception target(String("x"), String("y"));
  target = source;
  EXPECT_STREQ(target.callStack(), "s");

  // Assigning an object to itself through an alias must leave all three texts intact, although
  // source and destination are the same strings.
  Exception& self = target;
  target = self;
  EXPECT_STREQ(target.what(), "m");
  EXPECT_STREQ(target.where(), "l");
  EXPECT_STREQ(target.callStack(), "s");
}

TEST(ExceptionTest, DefaultTextsAreSharedOnce) {
  EXPECT_EQ(Exception::defaultMessage(), "Unknown Exception");
  EXPECT_EQ(Exception::defaultLocation(), "Unknown Location");
  // Comparing addresses shows that both calls return one object, not two equal copies.
  EXPECT_EQ(&Exception::defaultLocation(), &Exception::defaultLocation());
}

TEST(ExceptionTest, NullPointerMessageNamesTheType) {
  const Lang::NullPointerException e(typeid(std::string), Exception::defaultLocation());
  EXPECT_EQ(std::string(e.what()), std::string("NULL ") + typeid(std::string).name() + " pointer");
  const Lang::NullPointerException e2(typeid(int), Exception::defaultLocation());
  // "i" is the name that GCC and Clang give int in type_info, so this expectation depends on the
  // compiler's ABI.
  EXPECT_STREQ(e2.what(), "NULL i pointer");
}

TEST(ExceptionTest, OutOfRangeMessages) {
  using Lang::OutOfRangeException;
  const String loc = Exception::defaultLocation();
  struct Case {
    std::string expected;
    // Owns its text, because what() points into a temporary exception that is gone before the loop
    // runs.
    std::string actual;
  };
  // The literal suffixes pick the type T, and value and bounds must share it. 4294967295u would
  // read -1 if it went through a signed int, and the month 13 has no enumerator yet still prints
  // as its number.
  const Case cases[] = {
      {"count (25) out of range [0, 23]", OutOfRangeException(String("count"), 25, 0, 23, loc).what()},
      {"value (-5) out of range [-3, 9]",
       OutOfRangeException(String("value"), -5LL, -3LL, 9LL, loc).what()},
      {"year (70000) out of range [1601, 30827]",
       OutOfRangeException(String("year"), 70000u, 1601u, 30827u, loc).what()},
      {"Buffer size (0) out of range", OutOfRangeException(String("Buffer size"), 0ULL, loc).what()},
      {"offset (4294967295) out of range",
       OutOfRangeException(String("offset"), 4294967295u, loc).what()},
      {"month (13) out of range",
       OutOfRangeException(String("month"), static_cast<Month>(13), loc).what()},
      {"month (12) out of range", OutOfRangeException(String("month"), Month::December, loc).what()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(ExceptionTest, ErrnoMessages) {
  struct Case {
    int number;
    std::string expected;
  };
  // 1 and 3 are valid error numbers on Linux but are not listed in the table behind the texts, so
  // they take the same fallback as -1.
  const Case cases[] = {
      {0, "op: No Error"},
      {28, "op: No space left on device. No more space for writing is available on the device "
           "(for example, when the disk is full)."},
      {84, "op: Illegal sequence of bytes (for example, in an MBCS string)."},
      {7, "op: Argument list too long."},
      {1, "op: Unknown Errno : 1"},
      {3, "op: Unknown Errno : 3"},
      {85, "op: Unknown Errno : 85"},
      {-1, "op: Unknown Errno : -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const Lang::ErrnoException e(String("op"), c.number);
    EXPECT_EQ(std::string(e.what()), c.expected);
    EXPECT_STREQ(e.where(), "Unknown Location");
  }
}

// Throws from a function of its own, so that the location names a function other than the test's.
void throwFromHere() {
  LANG_THROW("gorlog/lang/exception_test.cpp", "throwFromHere",
             Lang::ErrnoException(String("fwrite failed"), 28));
}

TEST(ExceptionTest, ThrowIdiomSetsLocationAndKeepsStaticType) {
  try {
    throwFromHere();
    FAIL() << "nothing thrown";
  } catch (const Lang::ErrnoException& e) {
    // The line number is matched as digits, so moving the throw statement does not break the test.
    // The pattern must cover the whole text, and dots and parentheses are escaped to match
    // literally.
    EXPECT_THAT(e.where(), ::testing::MatchesRegex(
                               "gorlog/lang/exception_test\\.cpp\\([0-9]+\\) : throwFromHere"));
    EXPECT_THAT(e.what(), ::testing::StartsWith("fwrite failed: No space left on device."));
  }
}

TEST(ExceptionTest, CaughtAsBaseReportsSameMessage) {
  try {
    LANG_THROW("f.cpp", "g", Lang::NullPointerException(typeid(int), Exception::defaultLocation()));
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "NULL i pointer");
    // std::exception offers no location, so the cast is needed to reach it; it succeeds only
    // because the copy thrown was not sliced.
    const auto* lang = dynamic_cast<const Exception*>(&e);
    ASSERT_NE(lang, nullptr);
    EXPECT_THAT(lang->where(), ::testing::MatchesRegex("f\\.cpp\\([0-9]+\\) : g"));
  }
}

TEST(ExceptionTest, SourceLocationIsBoundedAndPerThread) {
  const std::string longText(600, 'x');
  const char* text = toolsMakeSourceLocation(longText.c_str(), "f");
  // The 512-character buffer keeps one place for the terminator, which leaves 511 characters of
  // the 600, and the function name is cut off entirely.
  EXPECT_EQ(std::string(text), std::string(511, 'x'));

  // Threads building locations at the same time never see each other's text.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; the counter is
    // shared by reference and is therefore atomic.
    threads.emplace_back([t, &mismatches] {
      const std::string file = "file" + std::to_string(t) + "(1) : ";
      for (int i = 0; i < 2000; ++i) {
        const char* where = toolsMakeSourceLocation(file.c_str(), "run");
        // The text is compared before this thread's next call overwrites it.
        if (std::string(where) != file + "run") {
          ++mismatches;
        }
      }
    });
  }
  // Joining first makes the count final and keeps the vector from destroying a running thread,
  // which would end the program.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
