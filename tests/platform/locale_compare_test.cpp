#include "platform/locale_compare.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

TEST(LocaleCompare, CaseIsIgnoredAccentsAreNot) {
  struct {
    std::u16string a, b;
    int sign;
  } cases[] = {
      {u"Data\\A.bin", u"data\\a.BIN", 0},
      {u"apple", u"Banana", -1},
      {u"Zeta", u"alpha", 1},
      {u"\u00c9t\u00e9", u"\u00e9T\u00c9", 0},
      {u"ete", u"\u00e9t\u00e9", -1},
      {u"", u"a", -1},
  };
  for (const auto& c : cases) {
    const int result = CompareTextIgnoreCase(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
    // Sort keys order the same way.
    const std::string ka = CaseBlindSortKey(c.a), kb = CaseBlindSortKey(c.b);
    EXPECT_EQ((ka > kb) - (ka < kb), c.sign);
  }
}

// Manifest paths are ordered by this comparison on both systems: ICU's collator on Linux,
// CompareStringEx on Windows. Where the two disagree the row gives each its own sign and says
// why; a change of either library shows up here. Measured with ICU 72 (root order: the POSIX
// and English locales) and Wine 8's CompareStringEx (en-US).
TEST(LocaleCompare, CollationOnBothSystems) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  struct {
    const char16_t* a;
    const char16_t* b;
    int posix;
    int windows;
  } rows[] = {
      // Case pairs, ASCII and beyond.
      {u"README.TXT", u"readme.txt", 0, 0},
      {u"\u00c9t\u00e9", u"\u00e9T\u00c9", 0, 0},
      {u"\u00c4rger", u"\u00e4RGER", 0, 0},
      {u"\u0394\u03b5\u03bb\u03c4\u03b1", u"\u03b4\u0395\u039b\u03a4\u0391", 0, 0},
      {u"\u0418\u0433\u0440\u0430", u"\u0438\u0413\u0420\u0410", 0, 0},
      // Accents count, after the plain letter.
      {u"ete", u"\u00e9t\u00e9", -1, -1},
      {u"Arger", u"\u00c4rger", -1, -1},
      // Sharp s and the ligature: Windows expands them to their letters ("ss", "AE") and finds
      // the names equal; ICU sorts them after their letters with an accent-like difference,
      // which the case-blind strength keeps.
      {u"stra\u00dfe", u"strasse", 1, 0},
      {u"\u00c6sir", u"AEsir", 1, 0},
      // A full-width letter: ICU takes width for a case-like difference and ignores it;
      // Windows ignores width only when asked (NORM_IGNOREWIDTH, which we do not pass).
      {u"\uff21", u"a", 0, 1},
      // Punctuation, underscore and dash.
      {u"file_a", u"file-a", -1, -1},
      // Windows' word sort gives the dash (and the apostrophe) no place of its own, so "a-c"
      // sorts as "ac" and "co-op" right after "coop"; ICU orders the dash before letters.
      {u"a-c", u"ab", -1, 1},
      {u"co-op", u"coop", -1, 1},
      {u"a b", u"ab", -1, -1},
      // The dot, the folder separator and the underscore: ICU orders them "_" "." "\",
      // Windows "." "\" "_", so a folder's files and a sibling file named like the folder may
      // sort in another order.
      {u"a.txt", u"a_txt", 1, -1},
      {u"data\\x", u"data_x", 1, -1},
      {u"data\\x", u"data.x", 1, 1},
      // Digits: before letters, compared digit by digit.
      {u"9", u"a", -1, -1},
      {u"file10", u"file9", -1, -1},
      {u"file2", u"file10", 1, 1},
  };
  for (const auto& row : rows) {
    const std::u16string_view a = row.a, b = row.b;
    SCOPED_TRACE(testing::Message() << "row " << &row - rows);
    const int expected = kWindows ? row.windows : row.posix;
    const int result = CompareTextIgnoreCase(a, b);
    EXPECT_EQ((result > 0) - (result < 0), expected);
    const std::string ka = CaseBlindSortKey(a), kb = CaseBlindSortKey(b);
    EXPECT_EQ((ka > kb) - (ka < kb), expected);
  }
}

TEST(LocaleCompare, UsableFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i)
        if (CompareTextIgnoreCase(u"Path\\To\\File", u"path\\to\\file") != 0) ++wrong;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace platform
