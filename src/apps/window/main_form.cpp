/*
 * Builds the launcher's window and runs it from start-up to the last click. ReadFormData has to
 * come first, since it creates the form and finds the controls that the rest uses; Run then goes
 * through the start-up steps, shows the window, starts the download worker and enters the host's
 * loop. A start-up step returns an exit code to stop or nothing to go on. The message catalogue
 * holds the chosen language, from which the window and the worker both take their texts, and its
 * base also picks the button pictures.
 */
#include "apps/window/main_form.h"

#include <cstring>
#include <exception>
#include <vector>

#include "apps/window/desktop_icon.h"
#include "apps/window/game_program.h"
#include "engine/event_boxes.h"
#include "engine/folder_lock.h"
#include "engine/self_update.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/program_resources.h"
#include "resources/form_data.h"
#include "resources/settings.h"
#include "ui/form_loader.h"

namespace window {
namespace {

constexpr const char* kWebsiteAddress = "https://vantorel.example/";
constexpr const char* kCommunityAddress = "https://community.vantorel.example/";

// A font the program cannot use ends start-up with 1 after its box.
StartupEnd FontFailure(const char* caption) {
  platform::ShowMessageBox(caption, "Failure", platform::BoxIcon::kError);
  return {1};
}

// How a button's look follows a picture the language switch gave it.
enum class Refresh {
  kNone,
  kShow,
  kShowIfDisabled,
  kShowIfEnabled,
  // The state set again, which shows its current frame rather than the whole strip of an
  // animated button (see TImgBtn::SetEnabled).
  kRestateIfDisabled,
  kRestateIfEnabled,
};

// One picture of the pack and what it becomes.
struct PackPicture {
  int offset;  // from the language base
  ui::TImgBtn* button;
  std::vector<ui::TImgBtnState> roles;  // the states that show it, assigned in this order
  Refresh refresh;
};

// A missing control throws, "No control StartBtn!" for instance, so the members ReadFormData fills
// are used without null checks.
template <class T>
T* Control(ui::TForm& form, const char* name) {
  T* control = form.FindAs<T>(name);
  if (!control) throw platform::Exception(std::string("No control ") + name + "!");
  return control;
}

}  // namespace

TMainForm::TMainForm(ui::FontTextRenderer& renderer) : renderer_(renderer) {}

// The worker was given the controls, the messages and the taskbar view, so it has to finish here,
// before the members that hold them are destroyed.
TMainForm::~TMainForm() {
  browser_.reset();
  worker_.reset();  // waits for a running worker
}

std::optional<StartupEnd> TMainForm::ReadFormData() {
  const auto bytes =
      platform::ProgramResources::Running().FindRawData(resources::kMainFormResourceName);
  std::optional<resources::FormObject> data;
  if (bytes) data = resources::ParseFormData(*bytes);
  if (!data) {
    platform::ShowMessageBox("Error", "No form data.", platform::BoxIcon::kError);
    return StartupEnd{1};
  }
  form_ = ui::LoadForm(*data, &renderer_);
  lblStatus_ = Control<ui::TLabel>(*form_, "lblStatus");
  downloadStatus_ = Control<ui::TLabel>(*form_, "downloadStatus");
  speedStatus_ = Control<ui::TLabel>(*form_, "speedStatus");
  fileProgress_ = Control<ui::TALProgressBar>(*form_, "file_progress");
  totalProgress_ = Control<ui::TALProgressBar>(*form_, "total_progress");
  startBtn_ = Control<ui::TImgBtn>(*form_, "StartBtn");
  fullCheckBtn_ = Control<ui::TImgBtn>(*form_, "FullCheckBtn");
  cancelBtn_ = Control<ui::TImgBtn>(*form_, "CancelBtn");
  return std::nullopt;
}

// The order matters: CreateBackdrop loads the settings the later steps read, CreateControls picks
// the message catalogue that the boxes of the last three checks use, and folder_ is needed for the
// shortcut, the lock and the game path.
std::optional<StartupEnd> TMainForm::Create() {
  folder_ = platform::ExtractFileDir(platform::ExecutablePath());
  if (auto end = CreateBackdrop()) return end;
  CreateTaskbarProgress();
  if (auto end = RegisterFonts()) return end;
  CreateControls();
  if (auto end = LockFolder()) return end;
  if (auto end = CheckGameNotRunning()) return end;
  return CheckServerAddress();
}

std::optional<StartupEnd> TMainForm::CreateBackdrop() {
  if (const resources::SettingsLoad loaded = resources::LoadSettings(); !loaded) {
    if (loaded.box) platform::ShowMessageBox(*loaded.box);
    return StartupEnd{1};
  }
  const resources::Settings& settings = resources::ProcessSettings();
  if (!settings.noShortcut)
    CreateDesktopIcon(platform::ExecutablePath(), settings.shortcutName, folder_, "Play Vantorel",
                      platform::ProgramResources::Running().FindRawData(
                          std::string_view(resources::kLauncherIconResourceName)));
  // A pack that fails its check was altered: the start ends with 1 and says nothing.
  if (pack_.Load(platform::ResourceKey::Id(resources::kImagePackResourceId)) !=
      resources::PackLoad::kLoaded)
    return StartupEnd{1};
  platform::PngImage backdrop;
  pack_.GetImage(-1, backdrop);
  form_->SetBackdrop(backdrop);
  return std::nullopt;
}

// The desktop id has to equal the file name of the launcher that CreateDesktopIcon writes on
// Linux, or a dock cannot match the signal to its icon: the shortcut name "Play" gives
// "Play.desktop" in both places. taskbarList_ is set only when connected and borrows from
// launcherProgress_.
void TMainForm::CreateTaskbarProgress() {
  const resources::Settings& settings = resources::ProcessSettings();
  launcherProgress_ = std::make_unique<LauncherProgress>(
      (settings.shortcutName.empty() ? platform::ExtractFileName(platform::ExecutablePath())
                                     : settings.shortcutName) +
      ".desktop");
  if (launcherProgress_->Connected()) {
    taskbarList_ = launcherProgress_.get();
    taskbarList_->SetProgressState(engine::TaskbarState::kNoProgress);
  }
}

std::optional<StartupEnd> TMainForm::RegisterFonts() {
  const platform::ProgramResources& program = platform::ProgramResources::Running();
  // Strings 0, 100, 200 and so on each name a font until one is missing or empty. The part before
  // the bar is the name of the font's raw resource: "FontA|Face A" loads "FontA", and an entry
  // without a bar is taken whole.
  for (int base = 0;; base += 100) {
    const auto entry = program.FindString(static_cast<std::uint16_t>(base));
    if (!entry || entry->empty()) break;
    const std::string name = entry->substr(0, entry->find('|'));
    const auto font = program.FindRawData(std::string_view(name));
    if (!font || name.empty()) return FontFailure("FindResource");
    if (!renderer_.RegisterFont(name, std::vector<std::uint8_t>(font->begin(), font->end())))
      return FontFailure("AddFontMemResourceEx");
  }
  // The second language's glyphs come with the program, so that they do not depend on the
  // player's fonts; the system's fonts are the last resort.
  const auto arabic = program.FindRawData(std::string_view(resources::kArabicFontResourceName));
  renderer_.UseFallback(arabic ? std::vector<std::uint8_t>(arabic->begin(), arabic->end())
                               : std::vector<std::uint8_t>{});
  return std::nullopt;
}

void TMainForm::CreateControls() {
  messages_ = resources::MessageCatalog::Program();
  ApplyLanguage("");
  form_->BuildRegion("Panel1", "background");
  startBtn_->SetEnabled(false);
  fullCheckBtn_->SetEnabled(false);
  form_->BuildDragMask();
  browser_ = std::make_unique<TNewsBrowser>(OpenAddress);

  auto bind = [this](const char* name, std::function<void()> handler) {
    if (ui::TControl* c = form_->Find(name)) c->OnClick = std::move(handler);
  };
  bind("CloseBtn", [this] { CloseBtnClick(); });
  bind("CancelBtn", [] { platform::EndProcess(0); });
  bind("MinBtn", [this] {
    if (host_) host_->Minimise();
  });
  bind("StartBtn", [this] { StartBtnClick(); });
  bind("FullCheckBtn", [this] { FullCheckBtnClick(); });
  bind("engBtn", [this] { SwitchLanguage(resources::kEnglishBase); });
  bind("secondlangBtn", [this] { SwitchLanguage(resources::kSecondLanguageBase); });
  bind("WebsiteBtn", [] { OpenAddress(kWebsiteAddress); });
  bind("DiscordBtn", [] { OpenAddress(kCommunityAddress); });
}

std::optional<StartupEnd> TMainForm::LockFolder() {
  if (const auto refusal = engine::LockInstallFolder(runLock_, InstallDir())) {
    engine::ShowEvent(*refusal, Messages(), LanguageBase());
    // Nothing was checked: a launcher must not take this for a current folder.
    return StartupEnd{1};
  }
  return std::nullopt;
}

std::optional<StartupEnd> TMainForm::CheckGameNotRunning() {
  const std::string game = folder_ + platform::LocalPath(resources::ProcessSettings().gameProgram);
  // Ends with 0, where the other refusals of start-up end with 1. The number, such as 32 on
  // Windows, is the box's caption and the message its text.
  if (int error = GameInUse(game); error != 0) {
    platform::ShowMessageBox(std::to_string(error), Message(resources::kMsgFileInUse),
                             platform::BoxIcon::kError);
    return StartupEnd{0};
  }
  return std::nullopt;
}

std::optional<StartupEnd> TMainForm::CheckServerAddress() {
  if (const auto refusal = engine::AddressRefusal(resources::ProcessSettings().serverAddress)) {
    engine::ShowEvent(*refusal, Messages(), LanguageBase());
    return StartupEnd{1};
  }
  return std::nullopt;
}

// Returns the program's own result, or 0 once a failure has been shown. An exception that is not a
// platform one gets a box with an empty message; what is not a std::exception either passes
// through.
int RunShowingFailures(int (*program)()) {
  try {
    return program();
  } catch (const platform::Exception& error) {
    platform::ShowException(error);
  } catch (const std::exception&) {
    platform::ShowException(platform::Exception(""));
  }
  return 0;
}

int TMainForm::Run(ui::WindowHost& host) {
  // The host is borrowed and the terminate handler keeps a reference to it, so it has to outlive
  // this form and further requests to terminate.
  host_ = &host;
  platform::SetApplicationTerminateHandler([&host] { host.Quit(); });
  // A close from outside (a window manager, Alt+F4, taskkill) is the Close button: the process
  // ends at once, even mid-download (files are only ever renamed into place complete).
  host.OnCloseRequest([this] { CloseBtnClick(); });
  bool created = false;
  try {
    if (const auto end = Create()) return end->exitCode;
    created = true;
  } catch (const platform::Exception& error) {
    // Any other failure of start-up ("No such image!"): its box, then the window as start-up
    // left it, without a worker.
    platform::ShowException(error);
  }
  host.Show();
  if (created) StartWorker(false);
  host.Run();
  return 0;
}

void TMainForm::StartWorker(bool fullCheck) {
  engine::RunOverrides overrides;
  overrides.fullCheck = fullCheck;
  overrides.installDir = InstallDir();
  engine::DownloadSettings record =
      engine::AssembleDownloadSettings(resources::ProcessSettings(), overrides,
                                       {lblStatus_, downloadStatus_, speedStatus_, fileProgress_,
                                        totalProgress_, startBtn_, fullCheckBtn_},
                                       messages_);
  record.selfUpdate = [](const engine::Downloader& downloader, const engine::File& self) {
    return engine::SelfUpdate(downloader, self);
  };
  // A failed download ends the process from the worker thread. A handover goes through the
  // terminate handler set in Run, which quits the host so that Run returns 0. Other ends do
  // nothing here.
  record.ended = [](engine::RunEnd end) {
    // Worker thread, after the run's last box.
    if (end == engine::RunEnd::kDownloadFailed) platform::EndProcess(0);
    if (end == engine::RunEnd::kHandedOver) platform::RequestApplicationTerminate();
  };
  // Waits for an earlier worker before the next is built; assigning alone would build the new one
  // while the old still ran.
  worker_.reset();
  worker_ = std::make_unique<engine::TDownloaderThread>(resources::ProcessSettings().updateMark,
                                                        taskbarList_, record);
  worker_->Start();
}

// folder_ ends with its separator, so "/opt/game/" gives "/opt/game"; an empty folder_ means the
// current folder.
std::string TMainForm::InstallDir() const {
  return folder_.empty() ? "." : folder_.substr(0, folder_.size() - 1);
}

// Finds what was inserted into a message. With the message "Loading " the text "Loading a.bin"
// gives "a.bin"; with "File %s missing" the text "File a.bin missing" gives it too. A text that
// fits neither form gives an empty string.
std::string TMainForm::VariablePart(const std::string& text, const std::string& message) {
  if (text.rfind(message, 0) == 0) return text.substr(message.size());
  // A message that holds "%s" shows the variable part in its place.
  if (const auto at = message.find("%s"); at != std::string::npos) {
    const std::string before = message.substr(0, at), after = message.substr(at + 2);
    // The size test comes before the subtraction, which would wrap below zero, and keeps the two
    // parts from overlapping: "aba" does not fit "ab%sba", as 3 is less than 4.
    if (text.rfind(before, 0) == 0 && text.size() >= before.size() + after.size() &&
        text.compare(text.size() - after.size(), after.size(), after) == 0)
      return text.substr(before.size(), text.size() - before.size() - after.size());
  }
  return "";
}

void ApplyPackPictures(const resources::TPngPack& pack, int languageBase,
                       const PackButtons& buttons) {
  using State = ui::TImgBtnState;
  // With a language base of 100, picture 152 is the full check button's disabled look and 153 its
  // up and down look, and only the one that fits the button's current state is shown. Picture 50
  // serves three states of the cancel button, so it is shown without asking.
  const PackPicture pictures[] = {
      {50, &buttons.cancel, {State::ibsDisabled, State::ibsUp, State::ibsDown}, Refresh::kShow},
      {51, &buttons.cancel, {State::ibsOver}, Refresh::kNone},
      {52, &buttons.fullCheck, {State::ibsDisabled}, Refresh::kShowIfDisabled},
      {53, &buttons.fullCheck, {State::ibsUp, State::ibsDown}, Refresh::kShowIfEnabled},
      {54, &buttons.fullCheck, {State::ibsOver}, Refresh::kNone},
      {55, &buttons.start, {State::ibsDisabled}, Refresh::kRestateIfDisabled},
      {56, &buttons.start, {State::ibsUp, State::ibsDown}, Refresh::kRestateIfEnabled},
      {57, &buttons.start, {State::ibsOver}, Refresh::kNone},
  };
  platform::PngImage picture;
  for (const PackPicture& row : pictures) {
    pack.GetImage(languageBase + row.offset, picture);
    ui::TImgBtn& button = *row.button;
    for (State role : row.roles) button.SetPict(role, picture);
    const bool enabled = button.Enabled();
    switch (row.refresh) {
      case Refresh::kNone:
        break;
      case Refresh::kShow:
        button.ShowPicture(picture);
        break;
      case Refresh::kShowIfDisabled:
        if (!enabled) button.ShowPicture(picture);
        break;
      case Refresh::kShowIfEnabled:
        if (enabled) button.ShowPicture(picture);
        break;
      case Refresh::kRestateIfDisabled:
        if (!enabled) button.SetEnabled(false);
        break;
      case Refresh::kRestateIfEnabled:
        if (enabled) button.SetEnabled(true);
        break;
    }
  }
}

int TMainForm::LanguageBase() const {
  return messages_ ? messages_->Base() : resources::kEnglishBase;
}

const resources::MessageList& TMainForm::Messages() const {
  static const resources::MessageList kNone;
  return messages_ ? messages_->Table(messages_->Base()) : kNone;
}

std::string TMainForm::Message(int n) const {
  const resources::MessageList& messages = Messages();
  // A number outside the table gives an empty text, so callers need not check the range.
  return n >= 0 && static_cast<std::size_t>(n) < messages.size() ? messages[n] : std::string();
}

std::string TMainForm::Face() const {
  const std::string font = Message(resources::kMsgFont);
  return font.find('|') == std::string::npos ? font : font.substr(font.find('|') + 1);
}

void TMainForm::ApplyLanguage(const std::string& argument) {
  const std::string face = Face();
  const int t = lblStatus_->Tag();
  // The tag tells which message the status label shows: 7 is message 7 alone, -7 is message 7
  // followed by the argument, and 0 is none, which leaves the texts and the faces of all three
  // labels as they are.
  if (t != 0) {
    lblStatus_->SetText(t < 0 ? Message(-t) + argument : Message(t));
    for (ui::TLabel* label : {lblStatus_, downloadStatus_, speedStatus_}) {
      ui::TextStyle style = label->Style();
      style.face = face;
      label->SetStyle(style);
    }
  }
  ApplyPackPictures(pack_, LanguageBase(), {*cancelBtn_, *fullCheckBtn_, *startBtn_});
}

void TMainForm::SwitchLanguage(int base) {
  if (!messages_ || base == LanguageBase()) return;
  std::string argument;
  const int t = lblStatus_->Tag();
  // Taken out before Select, because afterwards Messages() would be the new language's table and
  // the old caption would no longer match. The range is tested since the table is indexed
  // directly.
  if (t < 0 && static_cast<std::size_t>(-t) < Messages().size())
    argument = VariablePart(lblStatus_->Caption(), Messages()[-t]);
  // A running worker reads its next message in the new language.
  messages_->Select(base);
  ApplyLanguage(argument);
}

void TMainForm::CloseBtnClick() {
  platform::EndProcess(0);
}

void TMainForm::StartBtnClick() {
  const std::string game = platform::LocalPath(resources::ProcessSettings().gameProgram);
  // The updater works in its own folder: the game starts there too.
  if (int error = StartProgram(InstallDir(), game, InstallDir()); error != 0)
    platform::ShowMessageBox(std::to_string(error), folder_ + game, platform::BoxIcon::kError);
  // Reached after a failed start as well: when its box is closed, the launcher ends too.
  if (host_) host_->Quit();
}

void TMainForm::FullCheckBtnClick() {
  // Switched off before StartWorker, which may first wait for the previous worker, so neither the
  // game nor a second check can be started from here meanwhile.
  startBtn_->SetEnabled(false);
  fullCheckBtn_->SetEnabled(false);
  StartWorker(true);
}

}  // namespace window
