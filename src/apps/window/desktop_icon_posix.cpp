#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "apps/window/desktop_icon.h"
#include "engine/output_file.h"
#include "platform/exception.h"
#include "platform/file_system.h"

namespace window {
namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

// Escapes a string value: backslash, newline, tab, carriage return.
std::string Value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// One quoted argument of Exec: ", `, $ and \ escaped inside double quotes; then the string
// escaping of the file format doubles every backslash; % is doubled for field codes.
std::string ExecArgument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : Value(quoted)) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// The icon file the launcher names (see CreateDesktopIcon).
std::string LauncherIcon(const std::string& target, std::optional<platform::ByteView> carried) {
  const std::string programFolder = platform::ExtractFileDir(target);
  if (carried) {
    // Written as downloaded files are: replaced in one step, never through a link.
    engine::InstallFolder folder(programFolder.empty() ? "." : programFolder);
    const std::string name = platform::ExtractFileName(target) + ".png";
    try {
      if (folder.Open() == 0) {
        engine::ReplaceWholeFile(
            folder, name,
            std::string_view(reinterpret_cast<const char*>(carried->data()), carried->size()));
        return programFolder + name;
      }
    } catch (const platform::Exception&) {
      // A folder the player may not write: the launcher still works without the picture.
    }
  }
  const std::string ownIcon = programFolder + "icon.png";
  struct stat info {};
  return ::stat(ownIcon.c_str(), &info) == 0 ? ownIcon : target;
}

}  // namespace

std::string DesktopFolder() {
  const std::string home = Home();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string dirs =
      (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=\"";
    if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value.replace(0, 5, home);
    return value;
  }
  return home + "/Desktop";
}

std::string DesktopEntryText(const std::string& target, const std::string& name,
                             const std::string& workingFolder, const std::string& description,
                             const std::string& icon) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + Value(name) +
         "\nComment=" + Value(description) + "\nExec=" + ExecArgument(target) +
         "\nPath=" + Value(workingFolder) + "\nIcon=" + Value(icon) + "\nTerminal=false\n";
}

void CreateDesktopIcon(const std::string& target, const std::string& name,
                       const std::string& workingFolder, const std::string& description,
                       std::optional<platform::ByteView> carriedIcon) {
  if (name.empty()) return;
  const std::string folder = DesktopFolder();
  const std::string link = folder + "/" + name + ".desktop";
  const std::string icon = LauncherIcon(target, carriedIcon);
  const std::string text = DesktopEntryText(target, name, workingFolder, description, icon);
  std::ofstream out(link, std::ios::binary | std::ios::trunc);
  if (!out) return;
  out << text;
  out.close();
  // Desktops start only launchers marked executable.
  ::chmod(link.c_str(), 0755);
}

}  // namespace window
