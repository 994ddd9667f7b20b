#include <windows.h>

#include "platform/process.h"
#include "platform/win32_path.h"

namespace platform {
namespace {

// `argument` as the C runtime's command-line parser reads it back whole: between double
// quotes where needed, backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*it);
  }
  quoted.push_back(L'"');
  return quoted;
}

int Start(const std::wstring* program, std::wstring commandLine, const std::string& folder,
          DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const std::wstring where = folder.empty() ? std::wstring() : win32::WidePath(folder);
  if (!::CreateProcessW(program ? program->c_str() : nullptr, commandLine.data(), nullptr, nullptr,
                        FALSE, flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        where.empty() ? nullptr : where.c_str(), &startup, &started))
    return static_cast<int>(::GetLastError());
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return 0;
}

}  // namespace

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return win32::NarrowPath(path);
    }
    path.resize(path.size() * 2);
  }
}

int ProcessId() {
  return static_cast<int>(::GetCurrentProcessId());
}

int StartDetached(const std::vector<std::string>& args, const std::string& folder) {
  if (args.empty()) return ERROR_INVALID_PARAMETER;
  std::wstring commandLine;
  for (const std::string& argument : args) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += Quoted(win32::Wide(argument));
  }
  // A program named with a folder is started as named; a bare name is searched as Windows
  // searches it (the program's folder, the system folders, PATH).
  const bool named = args[0].find_first_of("/\\") != std::string::npos;
  const std::wstring program = win32::WidePath(args[0]);
  return Start(named ? &program : nullptr, commandLine, folder, CREATE_NEW_PROCESS_GROUP);
}

int StartHiddenScript(const std::string& script, const std::string& folder) {
  std::wstring system(MAX_PATH, L'\0');
  const UINT length = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (length == 0 || length >= system.size()) return static_cast<int>(::GetLastError());
  system.resize(length);
  const std::wstring shell = system + L"\\cmd.exe";
  // With /s the outer quotes are taken off and the rest is run as it stands: the script's path
  // may hold blanks and parentheses. A console without a window: "chcp" needs one.
  const std::wstring commandLine = L"cmd.exe /d /s /c \"\"" + win32::WidePath(script) + L"\"\"";
  return Start(&shell, commandLine, folder, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP);
}

}  // namespace platform
