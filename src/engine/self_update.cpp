#include "engine/self_update.h"

#include "engine/checker.h"
#include "engine/output_file.h"
#include "engine/path_text.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/program_resources.h"
#include "platform/text.h"
#include "resources/public_key.h"

namespace engine {
namespace {

SelfUpdateEnd Fail(const Downloader& downloader, const File& self) {
  (void)FailTransfer(downloader, TransferFailed{platform::Utf16ToUtf8(self.path)});
  return SelfUpdateEnd::kFailed;
}

// True when the program the script would start (`selfPath` below the install folder, or its
// ".new" where that was written) carries `key`. A ".new" that does not is removed: a later
// script must never move it into place.
bool StartedProgramCarries(const InstallFolder& installFolder, const std::string& selfPath,
                           bool newFileExists, const std::string& key) {
  const std::string started = newFileExists ? selfPath + ".new" : selfPath;
  const auto program =
      platform::ProgramResources::FromFile(platform::AbsolutePath(installFolder.PathOf(started)));
  if (resources::CarriesPublicKey(program, key)) return true;
  platform::Folder folder;
  if (newFileExists &&
      installFolder.folder().OpenFolder(platform::ExtractFileDir(started), folder) == 0)
    folder.Delete(platform::ExtractFileName(started));
  return false;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// How often "update.bat" tries to put the new program in place, a second apart.
constexpr int kSwapTries = 5;

std::string BatchArgument(std::string_view text) {
  // The C runtime reads backslashes before a double quote as escapes: those before the closing
  // one are doubled (no double quote stands inside, IsBatchSafe sees to it).
  std::size_t backslashes = 0;
  while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') ++backslashes;
  return "\"" + std::string(text) + std::string(backslashes, '\\') + "\"";
}

}  // namespace

bool IsScriptSafe(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (c == '"' || c == '%' || c == '$' || c == '`' || c == '\\') return false;
  }
  return true;
}

std::string ShellWord(std::string_view text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::vector<std::string> UpdateScriptLines(int processId, const std::string& ownFileName,
                                           const std::string& selfPath, bool newFileExists,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> lines{
      "#!/bin/sh",
      "kill -TERM " + std::to_string(processId),
      "sleep 2",
  };
  // mv replaces the old program in one step: no moment without one, and where the rename
  // fails the old program stays and nothing is started (it would only fetch itself again).
  if (newFileExists)
    lines.push_back("mv -f -- " + Quoted(selfPath + ".new") + " " + Quoted(selfPath) +
                    " || { rm -f update.sh; exit 1; }");
  else
    lines.push_back("rm -f -- " + Quoted(ownFileName));
  lines.push_back("chmod +x -- " + Quoted(selfPath));
  std::string start = "nohup " + Quoted("./" + selfPath);
  for (const std::string& argument : arguments) start += " " + ShellWord(argument);
  lines.push_back(start + " >/dev/null 2>&1 &");
  lines.push_back("rm -f update.sh");
  return lines;
}

bool IsBatchSafe(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '%') return false;
  }
  return true;
}

std::vector<std::string> UpdateBatchLines(int processId, const std::string& ownFileName,
                                          const std::string& selfPath, bool newFileExists,
                                          const std::vector<std::string>& arguments) {
  // cmd reads "/" as the start of a switch.
  std::string path = selfPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  std::vector<std::string> lines{
      "@echo off",
      "chcp 65001",
      "taskkill /PID " + std::to_string(processId),
      "ping 127.0.0.1 -n 3 > nul",
  };
  std::string start = "start \"\" " + Quoted(path);
  for (const std::string& argument : arguments) start += " " + BatchArgument(argument);
  if (!newFileExists) {
    lines.push_back("del " + Quoted(ownFileName));
    lines.push_back(start);
    lines.push_back("del update.bat");
    return lines;
  }
  // The old program is only put aside until the new one has its name, and put back when the
  // rename fails: a scanner often still holds a file just written. ren takes a bare name as
  // its target. Each try ends with the old program at the name or the new one; after the
  // last failed one nothing is started (it would only fetch itself again).
  const std::string name = path.substr(path.rfind('\\') + 1);
  const std::string old = Quoted(path + ".old"), fresh = Quoted(path + ".new");
  const std::string tries = std::to_string(kSwapTries);
  lines.insert(lines.end(),
               {
                   "if exist " + old + " del " + old,
                   "set tries=0",
                   ":swap",
                   "ren " + Quoted(path) + " " + Quoted(name + ".old"),
                   "if not exist " + Quoted(path) + " ren " + fresh + " " + Quoted(name),
                   "if not exist " + Quoted(path) + " ren " + old + " " + Quoted(name),
                   "if not exist " + fresh + " if exist " + old + " goto run",
                   "set /a tries+=1",
                   "if %tries% lss " + tries + " ping 127.0.0.1 -n 2 > nul",
                   "if %tries% lss " + tries + " goto swap",
                   "goto done",
                   ":run",
                   "del " + old,
                   start,
                   ":done",
                   "del update.bat",
               });
  return lines;
}

namespace {

// A dialect of the script that puts the new program in place: its file, its line end, what may
// stand between its double quotes, and its lines. The lines of both are built (and tested) on
// every system.
struct HostScript {
  const char* name;
  const char* lineEnd;
  bool (*isSafe)(std::string_view text);
  // The restart's arguments stand between double quotes too: cmd has no other quoting, while
  // the shell's single quotes take any word.
  bool quotesArguments;
  std::vector<std::string> (*lines)(int processId, const std::string& ownFileName,
                                    const std::string& selfPath, bool newFileExists,
                                    const std::vector<std::string>& arguments);
};

// The script of the system the program runs on. Each has its own rule: "$" and "`" mean
// nothing to cmd.
#ifdef _WIN32
constexpr HostScript kHostScript{"update.bat", "\r\n", IsBatchSafe, true, UpdateBatchLines};
#else
constexpr HostScript kHostScript{"update.sh", "\n", IsScriptSafe, false, UpdateScriptLines};
#endif

}  // namespace

std::string SelfFileAddress(const std::string& address, const std::u16string& path,
                            EventSink& events) {
  std::string request = BoundedUtf8(path, events);
  for (char& c : request)
    if (c == '\\') c = '/';
  return address + EscapeUrl(request + ".bz2");
}

SelfUpdateEnd SelfUpdate(const Downloader& downloader, const File& self,
                         const std::vector<std::string>& arguments) {
  Reporter& reporter = downloader.reporter;
  const std::string program = platform::ExecutablePath();
  // A program that cannot read itself cannot tell whether it is current: it leaves itself be.
  if (FileMatches(program, self, reporter).value_or(true)) return SelfUpdateEnd::kCurrent;

  StreamWriter& writer = downloader.writer;
  const std::string ownName = platform::ExtractFileName(program);
  const std::string selfPath = platform::LocalPath(platform::Utf16ToUtf8(self.path));
  reporter.SetStatusWithPath(resources::kMsgDownloading, self.path);
  reporter.Apply();
  // The script names both files between double quotes; a name that could change its
  // commands gets no script at all.
  if (!kHostScript.isSafe(selfPath) || !kHostScript.isSafe(ownName)) return Fail(downloader, self);
  if (kHostScript.quotesArguments) {
    for (const std::string& argument : arguments)
      if (!kHostScript.isSafe(argument)) return Fail(downloader, self);
  }

  std::vector<File> list{self, File()};
  if (CheckDiskSpace(downloader, list) == StageEnd::kFailed) return SelfUpdateEnd::kFailed;
  writer.Begin(list, 0);
  downloader.counters.totalBytes = self.size;
  downloader.counters.Restart();
  downloader.transfer.Prepare(SelfFileAddress(downloader.address, self.path, reporter),
                              WriteDownloadedData, &writer, writer.guard());
  const CURLcode result = downloader.transfer.Perform();
  // The stream must have ended with the published digest.
  if (result != CURLE_OK || writer.currentFile() == 0 || !writer.digestMatched())
    return Fail(downloader, self);

  // The script's lines name files in the install folder, where it runs; the script itself is
  // started by its full path, so a relative install folder works too. It is written as every
  // downloaded file is: a link planted at its name is replaced, not written through.
  const InstallFolder& installFolder = writer.installFolder();
  const std::string folder = platform::AbsolutePath(installFolder.path());
  const bool newFileExists = platform::FileExists(folder + "/" + selfPath + ".new");
  // An updater that reads only signed manifests hands over only to one that goes on checking
  // them under the key that verified this one: an older genuine manifest must not switch the
  // check off for good by listing a program without it.
  if (downloader.publicKey &&
      !StartedProgramCarries(installFolder, selfPath, newFileExists, *downloader.publicKey)) {
    reporter.Report(SelfUpdateKeyMissing{});
    return SelfUpdateEnd::kCurrent;  // the run goes on with the transfer it has
  }
  downloader.transfer.Close();
  const auto lines =
      kHostScript.lines(platform::ProcessId(), ownName, selfPath, newFileExists, arguments);
  // UTF-8 on both systems: "chcp 65001" makes cmd read it so.
  std::string script;
  for (const std::string& line : lines) script += line + kHostScript.lineEnd;
  ReplaceWholeFile(installFolder, kHostScript.name, script);
  // A script that cannot be started leaves everything as it is; the program ends all the same.
  (void)platform::StartHiddenScript(folder + "/" + kHostScript.name, folder);
  return SelfUpdateEnd::kHandedOver;
}

}  // namespace engine
