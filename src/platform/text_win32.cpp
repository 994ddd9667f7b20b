/*
 * Goes through wchar_t strings, which on Windows hold UTF-16 units, and takes the reading
 * direction from the system's character types.
 */
#include <windows.h>

#include <vector>

#include "platform/text.h"
#include "platform/win32_path.h"

namespace platform {

std::u16string Utf8ToUtf16(std::string_view utf8) {
  const std::wstring wide = win32::Wide(utf8);
  return std::u16string(wide.begin(), wide.end());
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  const std::wstring wide(utf16.begin(), utf16.end());
  return win32::Narrow(wide);
}

bool StartsRightToLeft(std::string_view utf8) {
  const std::wstring text = win32::Wide(utf8);
  if (text.empty()) return false;
  std::vector<WORD> types(text.size());
  if (!::GetStringTypeW(CT_CTYPE2, text.data(), static_cast<int>(text.size()), types.data()))
    return false;
  for (const WORD type : types) {
    // CT_CTYPE2 gives each unit one value, not a set of flags, so == fits; digits and spaces fall
    // through to the next unit.
    if (type == C2_RIGHTTOLEFT) return true;
    if (type == C2_LEFTTORIGHT) return false;
  }
  return false;
}

}  // namespace platform
