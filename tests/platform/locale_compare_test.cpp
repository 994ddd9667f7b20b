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
