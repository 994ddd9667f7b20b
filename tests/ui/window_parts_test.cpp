// Pieces of the window that need no X server: the desktop launcher, the language switch's
// recovery of a status text's variable part and its button pictures, the start of a program
// without form data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/window/desktop_icon.h"
#include "apps/window/main_form.h"
#include "picture_fixture.h"
#include "platform/main_thread.h"
#include "resources/image_pack_format.h"
#include "test_support.h"
#include "ui/font_text_renderer.h"

namespace {

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::WriteFile;

// HOME and XDG_CONFIG_HOME point into a scratch folder for the test's lifetime.
class DesktopIconTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    setenv("HOME", home_.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  void Create(const std::string& name) {
    window::CreateDesktopIcon("/opt/my game/updater", name, "/opt/my game/", "Play Vantorel");
  }

  testing_support::ScratchDir home_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(DesktopEntryText, EscapesEveryValueForItsField) {
  const std::string text =
      window::DesktopEntryText("/opt/a \"b\" $HOME `x` 100%\\c/updater", "Vantorel\nOnline",
                               "/opt/a b/", "Play Vantorel", "/opt/a b/icon.png");
  EXPECT_EQ(text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Vantorel\\nOnline\n"
            "Comment=Play Vantorel\n"
            // Quoted for Exec (", $, ` and \ escaped), then the string escaping doubles every
            // backslash, and % is doubled so that it is no field code.
            "Exec=\"/opt/a \\\\\"b\\\\\" \\\\$HOME \\\\`x\\\\` 100%%\\\\\\\\c/updater\"\n"
            "Path=/opt/a b/\n"
            "Icon=/opt/a b/icon.png\n"
            "Terminal=false\n");
}

TEST_F(DesktopIconTest, WritesAnExecutableLauncherAndRewritesItOnTheNextStart) {
  std::filesystem::create_directories(home_ / "Desktop");
  Create("Vantorel");
  const std::string link = home_ / "Desktop/Vantorel.desktop";
  ASSERT_TRUE(Exists(link));
  EXPECT_NE(ReadFile(link).find("\nExec=\"/opt/my game/updater\"\n"), std::string::npos);
  EXPECT_NE(ReadFile(link).find("\nPath=/opt/my game/\n"), std::string::npos);
  EXPECT_NE(ReadFile(link).find("\nComment=Play Vantorel\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(link.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR) << "desktops start only executable launchers";

  WriteFile(link, "edited by the player");
  Create("Vantorel");
  EXPECT_EQ(testing_support::ListFiles(home_ / "Desktop"),
            std::vector<std::string>{"Vantorel.desktop"});
  EXPECT_EQ(ReadFile(link).rfind("[Desktop Entry]\n", 0), 0u) << "restored at every start";
}

TEST_F(DesktopIconTest, TheLauncherNamesTheCarriedIconWrittenBesideTheProgram) {
  const std::string png = "\x89PNG\r\n\x1a\n carried";
  const platform::ByteView carried(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  struct {
    const char* name;
    bool carriesIcon;
    bool ownIconFile;      // the operator put "icon.png" beside the program
    bool linkAtIconName;   // a link to an outside file at "updater.png"
    std::string expected;  // the launcher's icon, below the program's folder
  } cases[] = {
      {"carried icon", true, false, false, "updater.png"},
      {"carried icon beside an operator's icon.png", true, true, false, "updater.png"},
      {"no carried icon, the operator's icon.png", false, true, false, "icon.png"},
      {"no icon at all", false, false, false, "updater"},
      {"a link at the icon's name is replaced", true, false, true, "updater.png"},
  };
  std::filesystem::create_directories(home_ / "Desktop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchDir program, outside;
    WriteFile(program / "updater", "program");
    if (c.ownIconFile) WriteFile(program / "icon.png", "operator's");
    WriteFile(outside / "victim", "outside");
    if (c.linkAtIconName)
      std::filesystem::create_symlink(outside / "victim", program / "updater.png");
    window::CreateDesktopIcon(program / "updater", "Vantorel", program.Path(), "Play Vantorel",
                              c.carriesIcon ? std::optional(carried) : std::nullopt);
    const std::string launcher = ReadFile(home_ / "Desktop/Vantorel.desktop");
    EXPECT_NE(launcher.find("\nIcon=" + (program / c.expected) + "\n"), std::string::npos)
        << launcher;
    if (c.carriesIcon) {
      EXPECT_EQ(ReadFile(program / "updater.png"), png);
    }
    EXPECT_EQ(ReadFile(outside / "victim"), "outside");
  }
}

TEST_F(DesktopIconTest, EmptyNameOrMissingFolderWritesNothing) {
  Create("Vantorel");  // no desktop folder: it is not created
  EXPECT_FALSE(Exists(home_ / "Desktop"));

  std::filesystem::create_directories(home_ / "Desktop");
  Create("");
  Create("Games/Vantorel");  // a sub-folder that does not exist
  EXPECT_TRUE(testing_support::ListFiles(home_ / "Desktop").empty());

  std::filesystem::create_directories(home_ / "Desktop/Games");
  Create("Games/Vantorel");
  EXPECT_TRUE(Exists(home_ / "Desktop/Games/Vantorel.desktop"));
}

TEST_F(DesktopIconTest, DesktopFolderComesFromTheUserDirectoriesFile) {
  EXPECT_EQ(window::DesktopFolder(), home_ / "Desktop");
  WriteFile(home_ / ".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
            "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  EXPECT_EQ(window::DesktopFolder(), home_ / "Bureau");

  WriteFile(home_ / "elsewhere/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/desk\"\n");
  setenv("XDG_CONFIG_HOME", (home_ / "elsewhere").c_str(), 1);
  EXPECT_EQ(window::DesktopFolder(), "/srv/desk");
}

TEST(VariablePart, RecoversWhatFollowsTheMessageInEitherLanguage) {
  struct Case {
    std::string text, message, part;
  };
  const Case cases[] = {
      {"Downloading maps\\zone 1.dat", "Downloading ", "maps\\zone 1.dat"},
      {"Checking ", "Checking ", ""},
      // The worker appends the part to the message as it stands, "%s" and all.
      {"تحميل %smaps\\zone 1.dat", "تحميل %s", "maps\\zone 1.dat"},
      // A text where "%s" was replaced by the part.
      {"جاري التحقق data\\a.pak", "جاري التحقق %s", "data\\a.pak"},
      {"إستخراج x.bin", "إستخراج %s", "x.bin"},
      // A text that is not this message has no variable part.
      {"Update Failed", "Downloading ", ""},
      {"تحميل", "تحميل %s", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window::TMainForm::VariablePart(c.text, c.message), c.part) << c.text;
}

// Pack picture n is told apart by its red value n. The Start button animates: its pictures are
// strips of two frames, of which it must show one, never the whole strip.
class PackPicturesTest : public testing::Test {
 protected:
  static constexpr std::uint32_t kSide = 2;

  void SetUp() override {
    platform::BindMainThread();
    platform::SetMessageBoxSink(boxes_);
    std::vector<resources::PackImage> images;
    for (int base : {resources::kEnglishBase, resources::kSecondLanguageBase})
      for (int offset = 50; offset <= 57; ++offset) {
        const std::uint32_t bands = offset >= 55 ? 2 : 1;
        const auto red = static_cast<std::uint8_t>(base + offset);
        images.push_back(
            {base + offset, 0,
             ui_fixtures::Solid(kSide, kSide * bands, {red, 0, 0, 255}).SaveToMemory()});
      }
    platform::ResourceBundle bundle;
    bundle.Set({platform::ResourceType::kRawData, kPackKey, resources::BuildPack(images)});
    resources_ = platform::ProgramResources(std::move(bundle));
    for (ui::TImgBtn* button : {&cancel_, &fullCheck_, &start_})
      button->SetBounds(0, 0, kSide, kSide);
    start_.SetAutoSize(true);
    start_.SetFramesCount(2);
  }
  void TearDown() override {
    platform::SetMessageBoxSink(std::make_shared<platform::ConsoleMessageBoxSink>());
  }

  // The red value of a picture: the pack number it came from; -1 for none.
  static int Red(const platform::PngImage& picture) {
    return picture.Empty() ? -1 : picture.Scanline(0)[2];
  }

  const platform::ResourceKey kPackKey = platform::ResourceKey::Id(resources::kImagePackResourceId);
  std::shared_ptr<testing_support::RecordingBoxes> boxes_ =
      std::make_shared<testing_support::RecordingBoxes>();
  platform::ProgramResources resources_;
  ui::TImgBtn cancel_{"CancelBtn"}, fullCheck_{"FullCheckBtn"}, start_{"StartBtn"};
};

TEST_F(PackPicturesTest, EachButtonGetsItsPicturesAndShowsTheOneOfItsState) {
  struct Case {
    int base;
    bool fullCheckEnabled, startEnabled;
    int cancelShown, fullCheckShown, startShown;
  };
  const Case cases[] = {
      {0, false, false, 50, 52, 55},
      {0, true, true, 50, 53, 56},
      {100, true, false, 150, 153, 155},
      {100, false, true, 150, 152, 156},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << ", Full check "
                                    << (c.fullCheckEnabled ? "enabled" : "disabled") << ", Start "
                                    << (c.startEnabled ? "enabled" : "disabled"));
    fullCheck_.SetEnabled(c.fullCheckEnabled);
    start_.SetEnabled(c.startEnabled);
    resources::TPngPack pack(resources_);
    ASSERT_EQ(pack.Load(kPackKey), resources::PackLoad::kLoaded);
    window::ApplyPackPictures(pack, c.base, {cancel_, fullCheck_, start_});

    struct Roles {
      const char* button;
      const ui::TImgBtn& control;
      int dis, up, down, over;  // offsets
    };
    for (const Roles& r :
         {Roles{"Cancel", cancel_, 50, 50, 50, 51}, Roles{"Full check", fullCheck_, 52, 53, 53, 54},
          Roles{"Start", start_, 55, 56, 56, 57}}) {
      EXPECT_EQ(Red(r.control.DisPict()), c.base + r.dis) << r.button;
      EXPECT_EQ(Red(r.control.UpPict()), c.base + r.up) << r.button;
      EXPECT_EQ(Red(r.control.DownPict()), c.base + r.down) << r.button;
      EXPECT_EQ(Red(r.control.OverPict()), c.base + r.over) << r.button;
    }
    EXPECT_EQ(Red(cancel_.Shown()), c.cancelShown);
    EXPECT_EQ(Red(fullCheck_.Shown()), c.fullCheckShown);
    EXPECT_EQ(Red(start_.Shown()), c.startShown);
    EXPECT_EQ(start_.Shown().Height(), kSide) << "Start shows one frame of its strip";
    EXPECT_EQ(start_.Height(), static_cast<int>(kSide));
    EXPECT_TRUE(boxes_->All().empty()) << testing::PrintToString(boxes_->Lines());
  }
}

// The labels need a renderer; these tests draw no text.
class NoTextRenderer : public ui::FontTextRenderer {
 public:
  ui::TCanvas Render(const ui::TextStyle&, const std::string&) override { return {}; }
  bool RegisterFont(const std::string&, std::vector<std::uint8_t>) override { return true; }
  bool UseFallback(std::vector<std::uint8_t>) override { return false; }
};

// The test program carries no resources, so no form data: its box, and an end with 1 that the
// caller carries out (the process goes on here).
TEST(MainFormStartUp, WithoutFormDataShowsItsBoxAndEndsWithOne) {
  platform::BindMainThread();
  const auto boxes = std::make_shared<testing_support::RecordingBoxes>();
  platform::SetMessageBoxSink(boxes);
  NoTextRenderer renderer;
  window::TMainForm form(renderer);
  const std::optional<window::StartupEnd> end = form.ReadFormData();
  platform::SetMessageBoxSink(std::make_shared<platform::ConsoleMessageBoxSink>());

  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exitCode, 1);
  ASSERT_EQ(boxes->Lines(), std::vector<std::string>{"Error: No form data."});
  EXPECT_EQ(boxes->All()[0].icon, platform::BoxIcon::kError);
}

}  // namespace
