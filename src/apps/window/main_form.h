#pragma once
// TMainForm: the updater's window behaviour over the skinned form: start-up (settings, fonts,
// pack, language, shape, game-in-use check, worker), the language switch, and the buttons'
// actions. Main thread only; the worker reaches the controls through the main-thread calls.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "apps/window/launcher_progress.h"
#include "apps/window/news_browser.h"
#include "engine/downloader_thread.h"
#include "platform/run_lock.h"
#include "resources/image_pack.h"
#include "resources/message_catalog.h"
#include "resources/message_table.h"
#include "ui/font_text_renderer.h"
#include "ui/form.h"
#include "ui/label.h"
#include "ui/progress_bar.h"
#include "ui/window_host.h"

namespace window {

// The buttons whose pictures come from the image pack, per language.
struct PackButtons {
  ui::TImgBtn& cancel;
  ui::TImgBtn& fullCheck;
  ui::TImgBtn& start;
};

// Gives the buttons the pack's pictures languageBase + 50 to + 57, fetched in that order, and
// refreshes the look of a button whose picture for its enabled state changed. Throws what
// TPngPack::GetImage throws; the pictures assigned before stay.
void ApplyPackPictures(const resources::TPngPack& pack, int languageBase,
                       const PackButtons& buttons);

// A program's entry: runs `program` and returns its exit code; a failure that escapes it shows
// the application's exception box, and the process ends with 0.
[[nodiscard]] int RunShowingFailures(int (*program)());

// A start-up step that ends the program: the boxes the step calls for have been shown, and the
// process ends with `exitCode` without showing the window. Steps return nothing to go on.
struct StartupEnd {
  int exitCode;
};

class TMainForm {
 public:
  // The labels draw their text with `renderer`, which must outlive the form.
  explicit TMainForm(ui::FontTextRenderer& renderer);
  ~TMainForm();

  // Reads the form data "TMAINFORM" of the running program and finds its controls: the first
  // step, before any window shows Form(). Data that is missing or damaged shows the
  // "No form data." box and ends with 1; a control that is missing throws.
  [[nodiscard]] std::optional<StartupEnd> ReadFormData();
  // Start-up steps of the backdrop and the controls, after ReadFormData. An end comes after the
  // boxes the failed step calls for: missing settings 1 with their box, a missing or damaged
  // image pack 1 without one, a font that is missing or draws nothing 1 after its "Failure"
  // box, another run on the folder 1, a running game 0 with the file-in-use box, a server
  // address without "/" 1. Other failures throw, with the window in the state they reached.
  [[nodiscard]] std::optional<StartupEnd> Create();
  // Starts the first worker; the last step of start-up, once the window is shown.
  void StartWorker(bool fullCheck);
  // The program's whole life in `host`, the window that shows the form (Start quits its loop,
  // the Minimise button minimises it), once ReadFormData read it: start-up as Create describes
  // it, the window as start-up left it, the first worker, and the loop until Start, Close or
  // the system ends it. Returns the process's exit code: a start-up's end, without a window.
  [[nodiscard]] int Run(ui::WindowHost& host);

  void ApplyLanguage(const std::string& argument);
  // The variable part of a status text whose message is `message` ("Downloading " or
  // "تحميل %s").
  [[nodiscard]] static std::string VariablePart(const std::string& text,
                                                const std::string& message);
  void SwitchLanguage(int base);
  // Ends the process at once: the Close button, and a window manager's close.
  void CloseBtnClick();

  // The form ReadFormData read.
  [[nodiscard]] ui::TForm& Form() { return *form_; }
  // The current language: its string-table base, and the face of its font (message 0 is
  // "resource|face"; "" before the tables are read).
  [[nodiscard]] int LanguageBase() const;
  [[nodiscard]] std::string Face() const;

 private:
  // The steps of Create, in its order.
  // Backdrop: settings, the desktop shortcut, the image pack and its picture −1.
  [[nodiscard]] std::optional<StartupEnd> CreateBackdrop();
  // The taskbar's progress, where the desktop offers one.
  void CreateTaskbarProgress();
  // The font of every language, and the fallback for the second language's glyphs.
  [[nodiscard]] std::optional<StartupEnd> RegisterFonts();
  // The language, the window's shape, the buttons' actions, the news browser.
  void CreateControls();
  // One run per folder, from here to the end of the process (full checks included).
  [[nodiscard]] std::optional<StartupEnd> LockFolder();
  // The game must not be running while its files are replaced.
  [[nodiscard]] std::optional<StartupEnd> CheckGameNotRunning();
  // The worker's own check of the server address, made here so that its box comes before the
  // window is ever shown.
  [[nodiscard]] std::optional<StartupEnd> CheckServerAddress();

  // The current language's table (empty before start-up has read the tables), and its message
  // n (empty when the table lacks it).
  [[nodiscard]] const resources::MessageList& Messages() const;
  [[nodiscard]] std::string Message(int n) const;
  void StartBtnClick();
  void FullCheckBtnClick();
  // The program's folder, which it updates, without the trailing "/".
  [[nodiscard]] std::string InstallDir() const;

  ui::FontTextRenderer& renderer_;
  std::unique_ptr<ui::TForm> form_;
  // Every language's messages, read at start-up and shared with the workers, which read them
  // while a language button switches the current language here.
  std::shared_ptr<resources::MessageCatalog> messages_;
  resources::TPngPack pack_;
  // The install folder's run lock, held from start-up to the end of the process; declared
  // before the worker so that it outlives every worker.
  platform::RunLock runLock_;
  std::unique_ptr<engine::TDownloaderThread> worker_;
  std::unique_ptr<TNewsBrowser> browser_;
  // The taskbar slot: the desktop's launcher-entry progress where a session bus is there.
  std::unique_ptr<LauncherProgress> launcherProgress_;
  engine::TaskbarView* taskbarList_ = nullptr;
  std::string folder_;
  ui::WindowHost* host_ = nullptr;
  ui::TLabel *lblStatus_ = nullptr, *downloadStatus_ = nullptr, *speedStatus_ = nullptr;
  ui::TALProgressBar *fileProgress_ = nullptr, *totalProgress_ = nullptr;
  ui::TImgBtn *startBtn_ = nullptr, *fullCheckBtn_ = nullptr, *cancelBtn_ = nullptr;
};

}  // namespace window
