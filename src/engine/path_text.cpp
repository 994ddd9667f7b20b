#include "engine/path_text.h"

#include "platform/text.h"

namespace engine {
namespace {

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::u16string BoundedUtf16(std::string_view text, EventSink& events) {
  std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.size() >= kWideLimit - 1) {
    wide.resize(kWideLimit - 1);
    // Never end on half of a surrogate pair.
    if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    events.Report(PathTooLong{std::string(text)});
  }
  return wide;
}

std::string BoundedUtf8(std::u16string_view text, EventSink& events) {
  std::string utf8 = platform::Utf16ToUtf8(text);
  if (utf8.size() >= kUtf8Limit - 1) {
    std::string whole = utf8;
    std::size_t cut = kUtf8Limit - 1;
    // Cut before a character whose bytes do not all fit.
    if (cut < utf8.size() && IsUtf8Continuation(utf8[cut])) {
      while (cut > 0 && IsUtf8Continuation(utf8[cut])) --cut;
    }
    utf8.resize(cut);
    events.Report(PathTooLong{std::move(whole)});
  }
  return utf8;
}

}  // namespace engine
