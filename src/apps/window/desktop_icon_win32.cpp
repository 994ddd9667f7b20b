#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "apps/window/desktop_icon.h"
#include "platform/win32_path.h"

namespace window {
namespace {

// Releases a COM interface at the end of its scope.
template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

}  // namespace

std::string DesktopFolder() {
  wchar_t path[MAX_PATH] = {};
  if (::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path) !=
      S_OK)
    return {};
  return platform::win32::NarrowPath(path);
}

void CreateDesktopIcon(const std::string& target, const std::string& name,
                       const std::string& workingFolder, const std::string& description,
                       std::optional<platform::ByteView>) {
  // The program file carries its own icon (its .rc), which the shortcut shows.
  if (name.empty()) return;
  const std::string desktop = DesktopFolder();
  if (desktop.empty()) return;
  Com<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p))))
    return;
  const std::wstring program = platform::win32::WidePath(target);
  link->SetPath(program.c_str());
  link->SetWorkingDirectory(platform::win32::WidePath(workingFolder).c_str());
  link->SetDescription(platform::win32::Wide(description).c_str());
  link->SetIconLocation(program.c_str(), 0);
  Com<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) return;
  // Replaces the shortcut of an earlier start; a failed save is not reported.
  (void)file->Save(platform::win32::WidePath(desktop + "/" + name + ".lnk").c_str(), TRUE);
}

}  // namespace window
