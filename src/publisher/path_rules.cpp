/*
 * Decides which source paths may go into a manifest and turns them into their manifest form. The
 * checks answer with a reason, and an empty string means acceptable; the first rule broken is the
 * one reported. The self path passes the general rules before its own narrower character set.
 * ManifestPath checks nothing itself, so a path is to be checked before it gets there.
 */
#include "publisher/path_rules.h"

#include "engine/manifest_format.h"
#include "platform/text.h"

namespace publisher {
namespace {

bool IsValidUtf8(std::string_view text) {
  // The converter substitutes U+FFFD for bad sequences, so a round trip changes them.
  return platform::Utf16ToUtf8(platform::Utf8ToUtf16(text)) == text;
}

// Why a part of `relative` ("/" separated) cannot be a file on Windows, where updaters refuse
// the whole manifest for it; empty when every part can.
std::string WindowsPartRefusal(std::string_view relative) {
  // For "maps/nul" the parts are "maps" (start 0) and "nul" (start 5); the next start, 9, is past
  // the size of 8 and ends the loop.
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    switch (engine::FindWindowsNameFault(part)) {
      case engine::WindowsNameFault::kDeviceName:
        return "holds \"" + std::string(part) +
               "\", a device name on Windows (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or "
               "without an extension), where its data would vanish: updaters on Windows refuse it";
      case engine::WindowsNameFault::kTrailingDotOrSpace:
        return "holds \"" + std::string(part) +
               "\", which ends in a dot or a blank that Windows drops from names: updaters on "
               "Windows refuse it";
      case engine::WindowsNameFault::kNone:
        break;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string PathRefusal(std::string_view relative) {
  if (relative.empty()) return "is empty";
  // Unsigned, since where char is signed the bytes of non-ASCII UTF-8 would be negative and pass
  // for control characters.
  for (unsigned char c : relative) {
    if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (c == '"') return "holds a double quote";
    if (c == '*') return "holds \"*\" (the separator of batch lists)";
    if (c == '\\') return "holds \"\\\" (the folder separator of manifests)";
    if (c == ':') return "holds \":\" (the updater refuses drive letters and streams)";
  }
  if (!engine::IsPathInsideFolder(relative))
    return "is not a plain path inside the folder (the updater refuses \".\", \"..\" and empty "
           "parts)";
  if (!IsValidUtf8(relative)) return "is not valid UTF-8";
  if (std::string why = WindowsPartRefusal(relative); !why.empty()) return why;
  if (relative.size() > kMaxPathBytes)
    return "is longer than " + std::to_string(kMaxPathBytes) + " bytes";
  std::size_t nameStart = relative.rfind('/');
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  // The 4 is the length of ".bz2": a last name of 251 bytes just fits, one of 252 is refused.
  if (relative.size() - nameStart + 4 > kMaxNameBytes)
    return "has a name too long for its \".bz2\" form (" + std::to_string(kMaxNameBytes) +
           " bytes at most)";
  return {};
}

std::string SelfPathRefusal(std::string_view relative) {
  if (std::string why = PathRefusal(relative); !why.empty()) return why;
  for (char c : relative) {
    // Blanks, "$" and non-ASCII letters, which PathRefusal can let through, fail here.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_' || c == '+' || c == '/';
    if (!plain)
      return "may hold only ASCII letters, digits, \".\", \"-\", \"_\" and \"+\" (the updater "
             "names it in a shell script)";
  }
  return {};
}

std::string DisplayPath(std::string_view path) {
  return platform::EscapeControls(path);
}

std::string ManifestPath(std::string_view relative) {
  std::string path(relative);
  // "data/a.txt" becomes "data\a.txt"; since PathRefusal turns down "\" in names, two accepted
  // paths cannot end up the same.
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace publisher
