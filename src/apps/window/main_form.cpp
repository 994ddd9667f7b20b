#include "apps/window/main_form.h"

#include <cstring>
#include <filesystem>

#include "apps/window/desktop_icon.h"
#include "apps/window/game_program.h"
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

[[noreturn]] void FontFailure(const char* caption) {
  platform::ShowMessageBox(caption, "Failure", platform::BoxIcon::kError);
  platform::RequestApplicationTerminate();
  platform::EndProcess(1);
}

template <class T>
T* Control(ui::TForm& form, const char* name) {
  T* control = form.FindAs<T>(name);
  if (!control) throw platform::Exception(std::string("No control ") + name + "!");
  return control;
}

}  // namespace

TMainForm::TMainForm() : pack_(std::nullopt) {
  const auto bytes =
      platform::ProgramResources::Running().FindRawData(resources::kMainFormResourceName);
  std::optional<resources::FormObject> data;
  if (bytes) data = resources::ParseFormData(*bytes);
  if (!data) {
    platform::ShowMessageBox("Error", "No form data.", platform::BoxIcon::kError);
    platform::EndProcess(1);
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
}

TMainForm::~TMainForm() {
  browser_.reset();
  worker_.reset();  // waits for a running worker
}

bool TMainForm::Create(int& exitCode) {
  folder_ = platform::ExtractFileDir(platform::ExecutablePath());
  // Backdrop: settings, shortcut, image −1.
  if (!resources::LoadSettings()) {
    exitCode = 1;
    return false;
  }
  const resources::Settings& settings = resources::ProcessSettings();
  if (!settings.noShortcut)
    CreateDesktopIcon(platform::ExecutablePath(), settings.shortcutName, folder_, "Play Vantorel");
  pack_.Load(platform::ResourceKey::Id(resources::kImagePackResourceId));
  platform::PngImage backdrop;
  pack_.GetImage(-1, backdrop);
  form_->SetBackdrop(backdrop);

  // Controls: fonts of every language, then the language, shape, buttons, browser.
  const platform::ProgramResources& program = platform::ProgramResources::Running();
  for (int base = 0;; base += 100) {
    const auto entry = program.FindString(static_cast<std::uint16_t>(base));
    if (!entry || entry->empty()) break;
    const std::string name = entry->substr(0, entry->find('|'));
    const auto font = program.FindRawData(std::string_view(name));
    if (!font || name.empty()) FontFailure("FindResource");
    renderer_.RegisterFont(name, std::vector<std::uint8_t>(font->begin(), font->end()));
  }
  renderer_.LoadFallback(ui::sdl::DefaultFallbackFonts());
  ApplyLanguage("");
  form_->BuildRegion("Panel1", "background");
  startBtn_->SetEnabled(false);
  fullCheckBtn_->SetEnabled(false);
  form_->BuildDragMask();
  browser_ = std::make_unique<TNewsBrowser>(OpenAddress);

  auto bind = [this](const char* name, std::function<void()> handler) {
    if (ui::TControl* c = form_->Find(name)) c->OnClick = std::move(handler);
  };
  bind("CloseBtn", [] { platform::EndProcess(0); });
  bind("CancelBtn", [] { platform::EndProcess(0); });
  bind("MinBtn", [this] {
    if (host_.minimise) host_.minimise();
  });
  bind("StartBtn", [this] { StartBtnClick(); });
  bind("FullCheckBtn", [this] { FullCheckBtnClick(); });
  bind("engBtn", [this] { SwitchLanguage(resources::kEnglishBase); });
  bind("secondlangBtn", [this] { SwitchLanguage(resources::kSecondLanguageBase); });
  bind("WebsiteBtn", [] { OpenAddress(kWebsiteAddress); });
  bind("DiscordBtn", [] { OpenAddress(kCommunityAddress); });

  // The game must not be running while its files are replaced.
  const std::string game = folder_ + platform::LocalPath(settings.gameProgram);
  if (int error = GameInUse(game); error != 0) {
    platform::ShowMessageBox(std::to_string(error), messages_.size() > 16 ? messages_[16] : "",
                             platform::BoxIcon::kError);
    exitCode = 0;
    return false;
  }
  return true;
}

void TMainForm::StartWorker(bool fullCheck) {
  engine::RunOverrides overrides;
  overrides.fullCheck = fullCheck;
  overrides.installDir = folder_.empty() ? "." : folder_.substr(0, folder_.size() - 1);
  engine::DownloadSettings record =
      engine::AssembleDownloadSettings(resources::ProcessSettings(), overrides,
                                       {lblStatus_, downloadStatus_, speedStatus_, fileProgress_,
                                        totalProgress_, startBtn_, fullCheckBtn_},
                                       messages_);
  if (const auto refusal = engine::AddressRefusal(record.address)) {
    platform::ShowMessageBox(refusal->caption, refusal->text, refusal->icon);
    platform::EndProcess(1);
  }
  record.selfUpdate = [](const engine::Downloader& downloader, const engine::File& self) {
    return engine::SelfUpdate(downloader, self);
  };
  record.ended = [](engine::RunEnd end) {
    // Worker thread, after the run's last box.
    if (end == engine::RunEnd::kDownloadFailed) platform::EndProcess(0);
    if (end == engine::RunEnd::kHandedOver) platform::RequestApplicationTerminate();
  };
  worker_.reset();
  worker_ = std::make_unique<engine::TDownloaderThread>(resources::ProcessSettings().updateMark,
                                                        taskbarList_, record);
  worker_->Start();
}

std::string TMainForm::VariablePart(const std::string& text, const std::string& message) {
  if (text.rfind(message, 0) == 0) return text.substr(message.size());
  // A message that holds "%s" shows the variable part in its place.
  if (const auto at = message.find("%s"); at != std::string::npos) {
    const std::string before = message.substr(0, at), after = message.substr(at + 2);
    if (text.rfind(before, 0) == 0 && text.size() >= before.size() + after.size() &&
        text.compare(text.size() - after.size(), after.size(), after) == 0)
      return text.substr(before.size(), text.size() - before.size() - after.size());
  }
  return "";
}

void TMainForm::ApplyLanguage(const std::string& argument) {
  messages_ = resources::LoadProgramMessageTable(languageBase_);
  if (messages_.empty()) messages_ = resources::ShippedMessageTable(languageBase_);
  const std::string& font = messages_[0];
  const std::string face =
      font.find('|') == std::string::npos ? font : font.substr(font.find('|') + 1);
  const int t = lblStatus_->Tag();
  auto message = [this](int n) {
    return n >= 0 && static_cast<std::size_t>(n) < messages_.size() ? messages_[n] : std::string();
  };
  if (t != 0) {
    lblStatus_->SetText(t < 0 ? message(-t) + argument : message(t));
    for (ui::TLabel* label : {lblStatus_, downloadStatus_, speedStatus_}) {
      ui::TextStyle style = label->Style();
      style.face = face;
      label->SetStyle(style);
    }
  }
  platform::PngImage picture;
  for (int offset = 50; offset <= 57; ++offset) {
    pack_.GetImage(languageBase_ + offset, picture);
    switch (offset) {
      case 50:
        cancelBtn_->SetDisPict(picture);
        cancelBtn_->SetUpPict(picture);
        cancelBtn_->SetDownPict(picture);
        cancelBtn_->ShowPicture(picture);
        break;
      case 51:
        cancelBtn_->SetOverPict(picture);
        break;
      case 52:
        fullCheckBtn_->SetDisPict(picture);
        if (!fullCheckBtn_->Enabled()) fullCheckBtn_->ShowPicture(picture);
        break;
      case 53:
        fullCheckBtn_->SetUpPict(picture);
        fullCheckBtn_->SetDownPict(picture);
        if (fullCheckBtn_->Enabled()) fullCheckBtn_->ShowPicture(picture);
        break;
      case 54:
        fullCheckBtn_->SetOverPict(picture);
        break;
      case 55:
        startBtn_->SetDisPict(picture);
        if (!startBtn_->Enabled()) startBtn_->SetEnabled(false);
        break;
      case 56:
        startBtn_->SetUpPict(picture);
        startBtn_->SetDownPict(picture);
        // The state's current frame, not the whole strip (see TImgBtn::SetEnabled).
        if (startBtn_->Enabled()) startBtn_->SetEnabled(true);
        break;
      case 57:
        startBtn_->SetOverPict(picture);
        break;
    }
  }
}

void TMainForm::SwitchLanguage(int base) {
  if (base == languageBase_) return;
  std::string argument;
  const int t = lblStatus_->Tag();
  if (t < 0 && static_cast<std::size_t>(-t) < messages_.size())
    argument = VariablePart(lblStatus_->Caption(), messages_[-t]);
  languageBase_ = base;
  ApplyLanguage(argument);
}

void TMainForm::StartBtnClick() {
  const std::string game = folder_ + platform::LocalPath(resources::ProcessSettings().gameProgram);
  if (int error = StartProgram(game, std::filesystem::current_path().string()); error != 0)
    platform::ShowMessageBox(std::to_string(error), game, platform::BoxIcon::kError);
  if (host_.quit) host_.quit();
}

void TMainForm::FullCheckBtnClick() {
  startBtn_->SetEnabled(false);
  fullCheckBtn_->SetEnabled(false);
  StartWorker(true);
}

}  // namespace window
