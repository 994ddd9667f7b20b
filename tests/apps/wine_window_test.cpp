// updater.exe's window under Wine, on a private X server (Xvfb) with a compositor, against the
// loopback update server: a native test that starts the Windows program and reads the screen.
// Skipped where the Windows build (UPDATER_EXE, UPDATER_GAME_EXE), its Wine prefix
// (UPDATER_WINEPREFIX) or Wine is missing; the file-in-use case also needs UPDATER_HOLD_FILE_EXE.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/png_image.h"
#include "platform/program_resources.h"
#include "platform/resource_bundle.h"
#include "resources/form_data.h"
#include "run_program.h"
#include "test_support.h"
#include "update_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PublishedFile;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
      out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

template <class F>
bool Eventually(F condition, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

struct Rgb {
  int r, g, b;
};

// Form points the checks read (the default skin).
constexpr int kPanelX = 300, kPanelY = 380;  // mountains
constexpr int kStartRimX = 765, kStartRimY = 456;
constexpr int kStartX = 765, kStartY = 498;
constexpr int kFullCheckX = 652, kFullCheckY = 482;
constexpr int kShadowX = 430, kShadowY = 590;  // soft shadow below the panel
constexpr int kStatusX = 100, kStatusY = 518;

class WineWindow : public testing::Test {
 protected:
  static bool Ready() {
    for (const char* name : {"UPDATER_EXE", "UPDATER_GAME_EXE", "UPDATER_WINEPREFIX"})
      if (Setting(name).empty() || !std::filesystem::exists(Setting(name))) return false;
    return std::filesystem::exists("/usr/bin/wine");
  }

  void SetUp() override {
    if (!Ready())
      GTEST_SKIP() << "no Windows build or no Wine (UPDATER_EXE, UPDATER_GAME_EXE, "
                      "UPDATER_WINEPREFIX)";
    for (int n = 300; n < 400; ++n)
      if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
          !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        display_ = ":" + std::to_string(n);
        break;
      }
    xvfb_ =
        Spawn({"Xvfb", display_, "-screen", "0", "1280x1024x24", "-noreset", "-nolisten", "tcp"});
    setenv("DISPLAY", display_.c_str(), 1);
    ASSERT_TRUE(Eventually([] { return system("xdpyinfo >/dev/null 2>&1") == 0; }, 10s));
    // Grey, so that transparent areas are told apart from black.
    ASSERT_EQ(system("xsetroot -solid grey"), 0);
    // A compositing manager gives the layered window its per-pixel alpha; it is ready once
    // its selection window (named after it) exists.
    compositor_ = Spawn({"xcompmgr"});
    ASSERT_TRUE(Eventually(
        [] { return Shell("xwininfo -root -children").find("\"xcompmgr\"") != std::string::npos; },
        10s));
    // Wine's own processes (explorer) must belong to this display: a fresh server.
    Wine({"wineserver", "-k"});
  }
  void TearDown() override {
    if (holder_ > 0) {
      testing_support::WriteFile(held_ + ".release", "");
      (void)testing_support::WaitProgram(holder_);
    }
    if (updater_ > 0) {
      Wine({"wineserver", "-k"});
      (void)testing_support::WaitProgram(updater_);
    }
    for (pid_t pid : {compositor_, xvfb_})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
  }

  static pid_t Spawn(const std::vector<std::string>& args) {
    return testing_support::StartProgram(args[0], {args.begin() + 1, args.end()});
  }
  static std::vector<std::string> WineCommand(std::vector<std::string> command) {
    std::vector<std::string> line{"WINEPREFIX=" + Setting("UPDATER_WINEPREFIX"), "WINEDEBUG=-all"};
    line.insert(line.end(), command.begin(), command.end());
    return line;
  }
  static void Wine(const std::vector<std::string>& command) {
    (void)testing_support::RunProgram("/usr/bin/env", WineCommand(command));
  }

  // A copy of updater.exe in `folder` with its settings written by tavrosk.
  void Install(const std::string& folder, const std::string& server) {
    std::filesystem::create_directories(folder);
    program_ = folder + "/updater.exe";
    std::filesystem::copy_file(Setting("UPDATER_EXE"), program_);
    ASSERT_EQ(
        testing_support::RunProgram(TAVROSK_PATH, {"set", program_, "--server", server, "--game",
                                                   "game.exe", "--no-shortcut", "1"})
            .exitCode,
        0);
  }
  // Starts the installed updater under Wine with its stderr (every box) kept in a file.
  void Start() {
    const std::vector<std::string> line = WineCommand({"wine", program_});
    std::string command = "exec env";
    for (const std::string& word : line) command += " '" + word + "'";
    updater_ = Spawn({"/bin/sh", "-c", command + " 2>\"$0\"", dir_ / "stderr.txt"});
  }
  void StartUpdater(const std::string& folder, const std::string& server) {
    Install(folder, server);
    Start();
  }
  // Shows the operator's language buttons of the form at (englishX, y) and (arabicX, y).
  void ShowLanguageButtons(int englishX, int arabicX, int y) {
    const platform::ResourceKey key = platform::ResourceKey::Name(resources::kMainFormResourceName);
    const auto stored = platform::ProgramResources::FromFile(program_).FindRawData(key);
    ASSERT_TRUE(stored);
    std::optional<resources::FormObject> form = resources::ParseFormData(*stored);
    ASSERT_TRUE(form);
    for (resources::FormObject& control : form->children) {
      if (control.name != "engBtn" && control.name != "secondlangBtn") continue;
      control.Set("Visible", true).Set("Enabled", true).Set("Top", std::int64_t{y});
      control.Set("Left", std::int64_t{control.name == "engBtn" ? englishX : arabicX});
    }
    const platform::Bytes data = resources::SerializeFormData(*form);
    const std::string file = testing_support::ReadFile(program_);
    platform::ProgramFile split = platform::SplitProgramFile(
        {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    split.bundle.Set({platform::ResourceType::kRawData, key, data});
    const platform::Bytes joined = platform::JoinProgramFile(split.program, split.bundle);
    testing_support::WriteFile(program_, std::string(joined.begin(), joined.end()));
  }
  std::string Logged() const { return testing_support::ReadFile(dir_ / "stderr.txt"); }

  // The id of a top-level window whose title is `caption`, once there is one.
  std::string Dialog(const std::string& caption) {
    std::string id;
    Eventually([&] {
      const std::string tree = Shell("xwininfo -root -tree");
      // A window's name is followed by its class: `0x... "caption": ("class" "Class")`.
      const auto at = tree.find("\"" + caption + "\": (");
      if (at == std::string::npos) return false;
      const auto start = tree.rfind("0x", at);
      id = tree.substr(start, tree.find(' ', start) - start);
      return true;
    });
    return id;
  }
  // The updater's exit status once it ends within `limit`.
  std::optional<int> Exit(std::chrono::milliseconds limit) {
    std::optional<int> code;
    Eventually(
        [&] {
          int status = 0;
          if (waitpid(updater_, &status, WNOHANG) != updater_) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          updater_ = 0;
          return true;
        },
        limit);
    return code;
  }

  // The window's top-left corner once it is mapped.
  bool FindWindow() {
    return Eventually([this] {
      const std::string id = Shell("xdotool search --onlyvisible --name '^Vantorel$' 2>/dev/null");
      if (id.empty()) return false;
      const std::string geometry =
          Shell("xdotool getwindowgeometry --shell " + id.substr(0, id.find('\n')));
      const auto at = geometry.find("X=");
      return at != std::string::npos &&
             std::sscanf(geometry.c_str() + at, "X=%d\nY=%d", &x_, &y_) == 2;
    });
  }
  void Screenshot() {
    const std::string path = dir_ / "screen.png";
    ASSERT_EQ(system(("import -window root -depth 8 PNG24:'" + path + "'").c_str()), 0);
    const std::string bytes = testing_support::ReadFile(path);
    screen_.LoadFromMemory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  // The screen's pixel at a form point, after Screenshot().
  Rgb At(int fx, int fy) const {
    const auto row = screen_.Scanline(static_cast<std::uint32_t>(y_ + fy));
    const std::size_t x = static_cast<std::size_t>(x_ + fx) * 3;
    return {row[x + 2], row[x + 1], row[x]};
  }
  // The summed difference of the screen's pixels around a form point between two shots.
  int Change(const platform::PngImage& before, int fx, int fy, int radius) const {
    int sum = 0;
    for (int y = y_ + fy - radius; y <= y_ + fy + radius; ++y) {
      const auto a = before.Scanline(static_cast<std::uint32_t>(y));
      const auto b = screen_.Scanline(static_cast<std::uint32_t>(y));
      for (int x = (x_ + fx - radius) * 3; x < (x_ + fx + radius + 1) * 3; ++x)
        sum += std::abs(a[static_cast<std::size_t>(x)] - b[static_cast<std::size_t>(x)]);
    }
    return sum;
  }
  // The screen's pixels of a form rectangle, after Screenshot().
  std::vector<int> Picture(int left, int top, int width, int height) const {
    std::vector<int> pixels;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) {
        const Rgb p = At(x, y);
        pixels.push_back(p.r << 16 | p.g << 8 | p.b);
      }
    return pixels;
  }
  void Click(int fx, int fy) {
    ASSERT_EQ(system(("xdotool mousemove " + std::to_string(x_ + fx) + " " +
                      std::to_string(y_ + fy) + " click 1")
                         .c_str()),
              0);
  }
  // Presses the left button at a form point, moves the pointer by (dx, dy) and releases it.
  void Drag(int fx, int fy, int dx, int dy) {
    const int x = x_ + fx, y = y_ + fy;
    const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                " mousedown 1 sleep 0.2 mousemove " + std::to_string(x + dx / 2) +
                                " " + std::to_string(y + dy / 2) + " sleep 0.2 mousemove " +
                                std::to_string(x + dx) + " " + std::to_string(y + dy) +
                                " sleep 0.3 mouseup 1";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // The window's position once it has stayed put for a moment.
  std::pair<int, int> SettledPosition() {
    std::pair<int, int> last{-1, -1};
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(FindWindow());
      if (std::pair(x_, y_) == last) break;
      last = {x_, y_};
    }
    return last;
  }
  void MovePointer(int fx, int fy) {
    ASSERT_EQ(
        system(("xdotool mousemove " + std::to_string(x_ + fx) + " " + std::to_string(y_ + fy))
                   .c_str()),
        0);
  }
  // Waits until the run has ended: Start's rim turns gold once it is enabled.
  bool RunEnded() {
    return Eventually([&] {
      Screenshot();
      return Gold(At(kStartRimX, kStartRimY));
    });
  }

  static bool Gold(Rgb p) { return p.r > 140 && p.r - p.b > 60; }
  static bool Grey(Rgb p) { return std::abs(p.r - p.b) < 24 && std::abs(p.r - p.g) < 24; }
  static bool DarkPanel(Rgb p) { return p.r < 90 && p.g < 90 && p.b < 110; }

  testing_support::ScratchDir dir_;
  testing_support::UpdateServer server_;
  std::string display_;
  pid_t xvfb_ = 0, compositor_ = 0, updater_ = 0;
  std::string program_;
  pid_t holder_ = 0;
  std::string held_;
  int x_ = 0, y_ = 0;
  platform::PngImage screen_;
};

// The layered window has per-pixel alpha: its soft shadow darkens the grey desktop behind it
// rather than being cut away or drawn black; a button shows its hover picture while the pointer
// is over it and loses it when the pointer moves on to the backdrop (the caption area).
TEST_F(WineWindow, TheShadowBlendsWithTheDesktopAndAButtonShowsItsHoverLook) {
  server_.Publish({{"game.exe", testing_support::ReadFile(Setting("UPDATER_GAME_EXE"))}});
  StartUpdater(dir_ / "game", server_.Address());
  ASSERT_TRUE(FindWindow()) << Logged();
  ASSERT_TRUE(RunEnded()) << Logged();

  const Rgb shadow = At(kShadowX, kShadowY);
  EXPECT_TRUE(Grey(shadow) && shadow.r > 60 && shadow.r < 170)
      << "shadow " << shadow.r << "," << shadow.g << "," << shadow.b;
  EXPECT_TRUE(DarkPanel(At(kPanelX, kPanelY))) << "backdrop not drawn";

  const platform::PngImage resting = screen_;
  MovePointer(kFullCheckX, kFullCheckY);
  EXPECT_TRUE(Eventually(
      [&] {
        Screenshot();
        return Change(resting, kFullCheckX, kFullCheckY, 8) > 2000;
      },
      5s))
      << "no hover look on Full check";
  MovePointer(kPanelX, kPanelY);
  EXPECT_TRUE(Eventually(
      [&] {
        Screenshot();
        return Change(resting, kFullCheckX, kFullCheckY, 8) == 0;
      },
      5s))
      << "the hover look stays after the pointer left";
}

// What an operator ships: updater.exe configured by tavrosk, then signed (osslsigncode, a test
// certificate). The signature verifies, and the signed program runs from the settings it reads
// through the signature: it finds its server and installs.
TEST_F(WineWindow, AConfiguredThenSignedUpdaterRunsFromItsOwnSettings) {
  server_.Publish({{"game.exe", testing_support::ReadFile(Setting("UPDATER_GAME_EXE"))},
                   {"data\\small.txt", "signed"}});
  const std::string folder = dir_ / "signed";
  Install(folder, server_.Address());
  const std::string work = dir_ / "signing";
  std::filesystem::create_directories(work);
  const std::string signedProgram = work + "/updater.exe";
  const std::string sign =
      "cd '" + work +
      "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
      "-subj '/CN=Updater test signer' -addext extendedKeyUsage=codeSigning -keyout key.pem "
      "-out cert.pem 2>/dev/null && osslsigncode sign -certs cert.pem -key key.pem -n Updater "
      "-in '" +
      program_ + "' -out '" + signedProgram +
      "' >/dev/null && osslsigncode verify "
      "-CAfile cert.pem -in '" +
      signedProgram + "' 2>&1";
  ASSERT_NE(Shell(sign).find("Signature verification: ok"), std::string::npos);
  std::filesystem::rename(signedProgram, program_);

  Start();
  ASSERT_TRUE(FindWindow()) << Logged();
  ASSERT_TRUE(RunEnded()) << Logged();
  EXPECT_EQ(testing_support::ReadFile(folder + "/data/small.txt"), "signed");
}

// Start launches the downloaded game in the updater's folder, without arguments, and the
// updater ends with 0.
TEST_F(WineWindow, RunEndsThenStartLaunchesTheGameAndExits) {
  const std::vector<PublishedFile> files = {
      {"game.exe", testing_support::ReadFile(Setting("UPDATER_GAME_EXE"))},
      {"data\\small.txt", "hello"}};
  server_.Publish(files);
  const std::string folder = dir_ / "my game";  // a blank in the path
  StartUpdater(folder, server_.Address());
  ASSERT_TRUE(FindWindow()) << Logged();
  ASSERT_TRUE(RunEnded()) << Logged();
  EXPECT_EQ(testing_support::ReadFile(folder + "/data/small.txt"), "hello");

  ASSERT_EQ(system(("xdotool mousemove " + std::to_string(x_ + kStartX) + " " +
                    std::to_string(y_ + kStartY) + " click 1")
                       .c_str()),
            0);
  ASSERT_TRUE(Eventually([&] { return testing_support::Exists(folder + "/started.txt"); }))
      << Logged();
  EXPECT_EQ(Exit(60s), 0) << Logged();
  // Wine shows the folder through its drive Z:, with backslashes.
  std::string where = folder;
  std::replace(where.begin(), where.end(), '/', '\\');
  EXPECT_EQ(testing_support::ReadFile(folder + "/started.txt"), "args:0\nZ:" + where + "\n");
}

// A press on the backdrop or a label is the window's caption: the window follows the pointer.
// A press on a button is the button's, and the window stays.
TEST_F(WineWindow, BackdropAndLabelsDragTheWindowButtonsDoNot) {
  server_.Publish({{"game.exe", testing_support::ReadFile(Setting("UPDATER_GAME_EXE"))}});
  StartUpdater(dir_ / "game", server_.Address());
  ASSERT_TRUE(FindWindow()) << Logged();
  ASSERT_TRUE(RunEnded()) << Logged();
  const auto [x0, y0] = SettledPosition();

  Drag(kPanelX, kPanelY, 60, 40);
  EXPECT_EQ(SettledPosition(), std::pair(x0 + 60, y0 + 40)) << "backdrop drag";
  Drag(kStatusX, kStatusY, -90, -70);
  EXPECT_EQ(SettledPosition(), std::pair(x0 - 30, y0 - 30)) << "label drag";
  Drag(kFullCheckX, kFullCheckY, 60, 60);  // released off the button: no click either
  EXPECT_EQ(SettledPosition(), std::pair(x0 - 30, y0 - 30)) << "a button must not drag";
}

// The operator's language buttons switch the status line and the buttons' pictures to the
// second language (Arabic, drawn right to left by GDI from the carried font) and back.
TEST_F(WineWindow, AnOperatorsLanguageButtonsSwitchTheWindowToArabicAndBack) {
  server_.Publish({{"game.exe", testing_support::ReadFile(Setting("UPDATER_GAME_EXE"))}});
  constexpr int kEnglishX = 700, kArabicX = 724, kFlagsY = 40;
  Install(dir_ / "game", server_.Address());
  ShowLanguageButtons(kEnglishX, kArabicX, kFlagsY);
  Start();
  ASSERT_TRUE(FindWindow()) << Logged();
  ASSERT_TRUE(RunEnded()) << Logged();
  const auto status = [&] { return Picture(kStatusX - 80, kStatusY - 10, 380, 20); };
  const auto fullCheck = [&] { return Picture(kFullCheckX - 40, kFullCheckY - 8, 80, 16); };
  const std::vector<int> englishStatus = status(), englishFullCheck = fullCheck();

  Click(kArabicX + 9, kFlagsY + 6);
  ASSERT_TRUE(Eventually(
      [&] {
        Screenshot();
        return status() != englishStatus;
      },
      10s))
      << "the status line stayed English";
  EXPECT_NE(fullCheck(), englishFullCheck) << "Full check kept its English picture";
  if (const char* keep = std::getenv("WINDOW_TEST_SCREENSHOTS"))
    std::filesystem::copy_file(dir_ / "screen.png", std::string(keep) + "/wine-second-language.png",
                               std::filesystem::copy_options::overwrite_existing);

  Click(kEnglishX + 9, kFlagsY + 6);
  EXPECT_TRUE(Eventually(
      [&] {
        Screenshot();
        return status() == englishStatus && fullCheck() == englishFullCheck;
      },
      10s))
      << "English did not come back as it was";
}

// A running game holds its program file without write sharing: before any window, the
// system's box shows message 16 captioned with the error number, 32, and once it is closed
// the updater ends with 0 without starting a run.
TEST_F(WineWindow, RunningGameStopsTheUpdaterWithItsErrorAsCaption) {
  const std::string holder = Setting("UPDATER_HOLD_FILE_EXE");
  if (holder.empty() || !std::filesystem::exists(holder))
    GTEST_SKIP() << "no UPDATER_HOLD_FILE_EXE";
  const std::string folder = dir_ / "game";
  Install(folder, server_.Address());
  held_ = folder + "/game.exe";
  testing_support::WriteFile(held_, testing_support::ReadFile(Setting("UPDATER_GAME_EXE")));
  std::vector<std::string> hold = WineCommand({"wine", holder, "Z:" + held_});
  hold.insert(hold.begin(), "/usr/bin/env");
  holder_ = Spawn(hold);
  ASSERT_TRUE(Eventually([&] { return testing_support::Exists(held_ + ".held"); }))
      << "the holder did not start";

  Start();
  const std::string box = Dialog("32");
  ASSERT_FALSE(box.empty()) << Logged();
  EXPECT_NE(Logged().find("32: FILE IN USE!"), std::string::npos) << Logged();
  EXPECT_TRUE(Shell("xdotool search --onlyvisible --name '^Vantorel$' 2>/dev/null").empty())
      << "the window must not show behind the box";
  EXPECT_FALSE(Exit(0ms).has_value()) << "the box waits for the player";
  // Wine names the box's X window before it maps it, and only a mapped window takes focus.
  ASSERT_TRUE(Eventually(
      [&] { return Shell("xwininfo -id " + box).find("IsViewable") != std::string::npos; }, 10s));
  ASSERT_EQ(system(("xdotool windowfocus --sync " + box + " key Return").c_str()), 0);
  EXPECT_EQ(Exit(30s), 0) << Logged();
  EXPECT_FALSE(testing_support::Exists(folder + "/data.dat")) << "no run after the box";
}

}  // namespace
