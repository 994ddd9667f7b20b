// What a box on the screen says beyond its message: the system's words for an error number
// given as the caption.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

TEST(MessageBox, AnErrorNumberCaptionBringsTheSystemsWordsForIt) {
  struct Case {
    const char* name;
    BoxMessage box;
    std::string locale;
    std::optional<int> number;
    std::string text;
  };
  const std::string fileInUse = "FILE IN USE!\n\nPlease close the game first and try again!";
  const Case cases[] = {
#ifdef _WIN32
      // GetLastError numbers, in Wine's words (the CI's system).
      {"a file in use",
       {"32", fileInUse, BoxIcon::kError},
       "C",
       32,
       fileInUse + "\n\nSharing violation."},
      {"a link on the way",
       {"1921", "Invalid path: data\\music.pak", BoxIcon::kError},
       "C",
       1921,
       "Invalid path: data\\music.pak\n\nThe filename cannot be resolved."},
      {"no text: the words alone", {"2", "", BoxIcon::kNone}, "C", 2, "File not found."},
      {"a locale the system lacks speaks English",
       {"5", "/game", BoxIcon::kNone},
       "xx_NOWHERE.UTF-8",
       5,
       "/game\n\nAccess denied."},
#else
      {"a file in use",
       {"26", fileInUse, BoxIcon::kError},
       "C",
       26,
       fileInUse + "\n\nText file busy"},
      {"a link on the way",
       {"40", "Invalid path: data\\music.pak", BoxIcon::kError},
       "C",
       40,
       "Invalid path: data\\music.pak\n\nToo many levels of symbolic links"},
      {"no text: the words alone", {"2", "", BoxIcon::kNone}, "C", 2, "No such file or directory"},
      {"a locale the system lacks speaks English",
       {"13", "/game", BoxIcon::kNone},
       "xx_NOWHERE.UTF-8",
       13,
       "/game\n\nPermission denied"},
#endif
      {"a word caption",
       {"Error", "No form data.", BoxIcon::kError},
       "C",
       std::nullopt,
       "No form data."},
      {"digits and more", {"BZ_Error: -5", "chunk", BoxIcon::kNone}, "C", std::nullopt, "chunk"},
      {"a negative number", {"-5", "x", BoxIcon::kNone}, "C", std::nullopt, "x"},
      {"an empty caption",
       {"", "Nie utworzono dla run_custom", BoxIcon::kError},
       "C",
       std::nullopt,
       "Nie utworzono dla run_custom"},
      {"more digits than a number", {"12345678901", "x", BoxIcon::kNone}, "C", std::nullopt, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptionErrorNumber(c.box.caption), c.number);
    EXPECT_EQ(TextWithErrorWords(c.box, c.locale), c.text);
  }
}

}  // namespace
}  // namespace platform
