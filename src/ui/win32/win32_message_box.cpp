#include "ui/win32/win32_message_box.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32_path.h"

namespace ui::win32 {
namespace {

UINT IconOf(platform::BoxIcon icon) {
  switch (icon) {
    case platform::BoxIcon::kError:
      return MB_ICONERROR;
    case platform::BoxIcon::kWarning:
      return MB_ICONWARNING;
    case platform::BoxIcon::kInformation:
      return MB_ICONINFORMATION;
    case platform::BoxIcon::kNone:
      break;
  }
  return 0;
}

}  // namespace

void Win32MessageBoxSink::Show(const platform::BoxMessage& box) {
  const std::string text = platform::TextWithErrorWords(box, locale_ ? locale_() : "C");
  // Also on stderr, as on Linux: where a console or a log catches it (Wine's does), the box
  // can be read without the screen.
  std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  std::fflush(stderr);
  if (before_) before_();
  ::MessageBoxW(nullptr, platform::win32::Wide(text).c_str(),
                platform::win32::Wide(box.caption).c_str(),
                MB_OK | MB_TASKMODAL | MB_SETFOREGROUND | IconOf(box.icon));
  if (after_) after_();
}

}  // namespace ui::win32
