#include "engine/path_text.h"

#include "platform/message_box.h"
#include "platform/text.h"

namespace engine {
namespace {

// The box quotes the text, but never more of it than a path can hold: a hostile manifest
// must not turn one attribute into a box of a hundred megabytes.
platform::BoxMessage TooLong(std::string_view text) {
  constexpr std::size_t kShown = 3 * kWideLimit;
  const bool cut = text.size() > kShown;
  if (cut) text = text.substr(0, kShown);
  return {"Warning", "Too long: \"" + std::string(text) + (cut ? "...\"" : "\""),
          platform::BoxIcon::kWarning};
}

void WarnTooLong(std::string_view text) {
  const platform::BoxMessage box = TooLong(text);
  platform::ShowMessageBox(box.caption, box.text, box.icon);
}

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::u16string Utf8ToWide(std::string_view text) {
  std::vector<platform::BoxMessage> warnings;
  std::u16string wide = Utf8ToWide(text, warnings);
  for (const platform::BoxMessage& box : warnings)
    platform::ShowMessageBox(box.caption, box.text, box.icon);
  return wide;
}

std::u16string Utf8ToWide(std::string_view text, std::vector<platform::BoxMessage>& warnings) {
  std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.size() >= kWideLimit - 1) {
    wide.resize(kWideLimit - 1);
    // Never end on half of a surrogate pair.
    if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    warnings.push_back(TooLong(text));
  }
  return wide;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string utf8 = platform::Utf16ToUtf8(text);
  if (utf8.size() >= kUtf8Limit - 1) {
    std::size_t cut = kUtf8Limit - 1;
    // Cut before a character whose bytes do not all fit.
    if (cut < utf8.size() && IsUtf8Continuation(utf8[cut])) {
      while (cut > 0 && IsUtf8Continuation(utf8[cut])) --cut;
    }
    utf8.resize(cut);
    WarnTooLong(platform::Utf16ToUtf8(text));
  }
  return utf8;
}

}  // namespace engine
