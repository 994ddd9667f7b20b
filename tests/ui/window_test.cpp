// The real updater in a private X server (Xvfb) against a loopback update server: the window,
// its dialogs, Start, and what the screen shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "engine/folder_lock.h"
#include "platform/png_image.h"
#include "platform/program_resources.h"
#include "platform/resource_bundle.h"
#include "platform/run_lock.h"
#include "platform/text.h"
#include "publisher/signing_key.h"
#include "resources/form_data.h"
#include "resources/settings.h"
#include "resources/settings_record.h"
#include "resources/settings_writer.h"
#include "run_program.h"
#include "test_support.h"
#include "ui/box_form.h"
#include "ui/sdl/sdl_text.h"
#include "update_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PublishedFile;

pid_t Spawn(const std::vector<std::string>& args) {
  return testing_support::StartProgram(args[0], {args.begin() + 1, args.end()});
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

// The exit status of `pid` once it ends within `limit`; nothing otherwise.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

template <class F>
bool Eventually(F condition, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct Rgb {
  int r, g, b;
};

// A private X server for one test, grey root.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int n = 200; n < 300; ++n)
      if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
          !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        display_ = ":" + std::to_string(n);
        break;
      }
    xvfb_ =
        Spawn({"Xvfb", display_, "-screen", "0", "1280x1024x24", "-noreset", "-nolisten", "tcp"});
    setenv("DISPLAY", display_.c_str(), 1);
    ASSERT_TRUE(Eventually([] { return system("xdpyinfo >/dev/null 2>&1") == 0; }, 10s));
    ASSERT_EQ(system("xsetroot -solid grey"), 0);
    // No desktop here: the shortcut is not wanted.
    setenv("HOME", dir_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (updater_ > 0 && !exited_) {
      kill(updater_, SIGKILL);
      waitpid(updater_, nullptr, 0);
    }
    if (compositor_ > 0) {
      kill(compositor_, SIGTERM);
      waitpid(compositor_, nullptr, 0);
    }
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
  }

  // A compositing manager, so that the window gets true per-pixel alpha. It is ready once
  // its selection window (named after it) exists.
  void StartCompositor() {
    compositor_ = Spawn({"xcompmgr"});
    ASSERT_TRUE(Eventually(
        [] { return Shell("xwininfo -root -children").find("\"xcompmgr\"") != std::string::npos; },
        10s));
  }

  // A copy of the updater in `folder` with its settings written by tavrosk.
  void Install(const std::string& folder, const std::string& server, const std::string& game,
               const std::vector<std::string>& extra = {}) {
    std::filesystem::create_directories(folder);
    program_ = folder + "/updater";
    std::filesystem::copy_file(UPDATER_PATH, program_);
    std::vector<std::string> arguments{"set",    program_, "--server",      server,
                                       "--game", game,     "--no-shortcut", "1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ASSERT_EQ(testing_support::RunProgram(TAVROSK_PATH, arguments).exitCode, 0);
  }
  // Puts `bytes` into the program as the raw-data resource `key`.
  void ReplaceResource(const platform::ResourceKey& key, const platform::Bytes& bytes) {
    const std::string file = testing_support::ReadFile(program_);
    platform::ProgramFile split = platform::SplitProgramFile(
        {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    split.bundle.Set({platform::ResourceType::kRawData, key, bytes});
    const platform::Bytes joined = platform::JoinProgramFile(split.program, split.bundle);
    testing_support::WriteFile(program_, std::string(joined.begin(), joined.end()));
  }
  // Flips one byte in the middle of the image pack carried by the program.
  void DamagePack() {
    const std::string file = testing_support::ReadFile(program_);
    platform::ProgramFile split = platform::SplitProgramFile(
        {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    const platform::ResourceEntry* stored =
        split.bundle.Find(platform::ResourceType::kRawData, kPack);
    ASSERT_NE(stored, nullptr);
    platform::Bytes damaged = stored->data;
    damaged[damaged.size() / 2] ^= 0x10;
    ReplaceResource(kPack, damaged);
  }
  // The default skin's pack without picture `missing`.
  void PackWithout(const std::string& missing) {
    std::vector<std::string> arguments{dir_ / "partial.pack"};
    for (const auto& entry : std::filesystem::directory_iterator(SKIN_PICTURES_DIR))
      if (entry.path().filename() != missing + ".png") arguments.push_back(entry.path());
    ASSERT_EQ(testing_support::RunProgram(PACK_BUILDER_PATH, arguments).exitCode, 0);
    const std::string pack = testing_support::ReadFile(dir_ / "partial.pack");
    ReplaceResource(kPack, platform::Bytes(pack.begin(), pack.end()));
  }
  // Writes the server address into the settings as it stands, past tavrosk's checks.
  void ForceServerAddress(const std::string& address) {
    platform::ProgramResources resources = platform::ProgramResources::FromFile(program_);
    auto record =
        resources::ParseSettingsRecord(*resources.FindRawData(resources::kSettingsResourceId));
    ASSERT_TRUE(record);
    record->texts[1] = platform::Utf8ToUtf16(address);
    ASSERT_EQ(resources::WriteSettingsRecord(program_, *record), "");
  }
  std::string Logged() const { return testing_support::ReadFile(dir_ / "stderr.txt"); }
  bool WindowVisible() {
    return !Shell("xdotool search --onlyvisible --name '^Vantorel$' 2>/dev/null").empty();
  }

  static inline const platform::ResourceKey kPack = platform::ResourceKey::Id(1);
  // Starts the updater with its stderr (every box, and a sanitizer's report) kept in a file.
  void Start() {
    updater_ = Spawn({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", program_, dir_ / "stderr.txt"});
  }
  std::optional<int> Exit(std::chrono::milliseconds limit) {
    auto code = WaitExit(updater_, limit);
    exited_ = code.has_value();
    return code;
  }

  // The window's top-left corner once it is mapped.
  bool FindWindow() {
    return Eventually([this] {
      const std::string id = Shell("xdotool search --onlyvisible --name '^Vantorel$' 2>/dev/null");
      if (id.empty()) return false;
      const std::string geometry =
          Shell("xdotool getwindowgeometry --shell " + id.substr(0, id.find('\n')));
      if (std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d\nY=%d", &x_, &y_) != 2)
        return false;
      return true;
    });
  }
  // The id of a top-level window whose title is `caption`.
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
  void Dismiss(const std::string& id, const std::string& key = "Return") {
    system(("xdotool windowfocus --sync " + id + " key " + key).c_str());
  }
  // A window's place and size on the screen.
  static ui::TRect Geometry(const std::string& id) {
    const std::string shell = Shell("xdotool getwindowgeometry --shell " + id);
    int x = 0, y = 0, w = 0, h = 0;
    const auto at = shell.find("X=");
    if (at == std::string::npos ||
        std::sscanf(shell.c_str() + at, "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &w, &h) != 4)
      return {};
    return {x, y, x + w, y + h};
  }
  // The screen's pixel at (x, y), after Screenshot().
  Rgb ScreenAt(int x, int y) const {
    const auto row = screen_.Scanline(static_cast<std::uint32_t>(y));
    const std::size_t b = static_cast<std::size_t>(x) * 3;
    return {row[b + 2], row[b + 1], row[b]};
  }
  // A screenshot of the root window; pixel reads are in form coordinates.
  void Screenshot() {
    const std::string path = dir_ / "screen.png";
    ASSERT_EQ(system(("import -window root -depth 8 PNG24:'" + path + "'").c_str()), 0);
    const std::string bytes = testing_support::ReadFile(path);
    screen_.LoadFromMemory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  Rgb At(int fx, int fy) const {
    const auto row = screen_.Scanline(static_cast<std::uint32_t>(y_ + fy));
    const std::size_t x = static_cast<std::size_t>(x_ + fx) * 3;
    return {row[x + 2], row[x + 1], row[x]};
  }
  void Click(int fx, int fy) {
    system(("xdotool mousemove " + std::to_string(x_ + fx) + " " + std::to_string(y_ + fy) +
            " click 1")
               .c_str());
  }

  // Presses the left button at a form point, moves the pointer by (dx, dy) and releases it.
  void Drag(int fx, int fy, int dx, int dy) {
    const int x = x_ + fx, y = y_ + fy;
    const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                " mousedown 1 sleep 0.1 mousemove " + std::to_string(x + dx / 2) +
                                " " + std::to_string(y + dy / 2) + " sleep 0.1 mousemove " +
                                std::to_string(x + dx) + " " + std::to_string(y + dy) +
                                " sleep 0.2 mouseup 1";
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

  // Gold: the bars' fill and the enabled Start rim.
  static bool Gold(Rgb p) { return p.r > 140 && p.r - p.b > 60; }
  static bool Grey(Rgb p) { return std::abs(p.r - p.b) < 24 && std::abs(p.r - p.g) < 24; }
  static bool DarkPanel(Rgb p) { return p.r < 90 && p.g < 90 && p.b < 110; }

  testing_support::ScratchDir dir_;
  std::string display_;
  pid_t xvfb_ = 0, updater_ = 0, compositor_ = 0;
  bool exited_ = false;
  std::string program_;
  int x_ = 0, y_ = 0;
  platform::PngImage screen_;
};

// Form points the checks read.
constexpr int kPanelX = 300, kPanelY = 380;  // mountains
constexpr int kFileBarX = 560, kFileBarY = 491;
constexpr int kTotalBarX = 560, kTotalBarY = 501;
constexpr int kStartRimX = 765, kStartRimY = 456;
constexpr int kStartX = 765, kStartY = 498;
constexpr int kFullCheckX = 652, kFullCheckY = 482;
constexpr int kStatusX = 100, kStatusY = 518;
constexpr int kShadowX = 430, kShadowY = 590;  // soft shadow below the panel

const std::string kGameScript = "#!/bin/sh\necho \"args:$#\" > started.txt\npwd >> started.txt\n";

TEST_F(WindowTest, RunEndsThenStartLaunchesTheGameAndExits) {
  testing_support::UpdateServer server;
  const std::vector<PublishedFile> files = {
      {"game.sh", kGameScript},
      {"data\\big.bin", testing_support::RandomBytes(3'000'000, 7)},
      {"data\\small.txt", "hello"}};
  server.Publish(files);
  // Hold the first transfer so that the window can be seen during the run.
  std::atomic<bool> held{false};
  server.SetScript([&held](const httplib::Request& request, httplib::Response&) {
    if (request.path != "/files.xml" && !held.exchange(true)) std::this_thread::sleep_for(1500ms);
    return false;
  });
  const std::string folder = dir_ / "my game";  // a blank in the path
  Install(folder, server.Address(), "game.sh");
  Start();
  ASSERT_TRUE(FindWindow());

  ASSERT_TRUE(Eventually([&] { return held.load(); }));
  Screenshot();
  EXPECT_TRUE(DarkPanel(At(kPanelX, kPanelY))) << "backdrop not drawn";
  EXPECT_TRUE(Grey(At(kStartRimX, kStartRimY))) << "Start must look disabled during the run";

  ASSERT_TRUE(Eventually([&] { return testing_support::Exists(folder + "/data.dat"); }, 30s));
  ASSERT_TRUE(Eventually([&] {
    Screenshot();
    return Gold(At(kStartRimX, kStartRimY));
  }));
  EXPECT_TRUE(Gold(At(kFileBarX, kFileBarY))) << "file bar not full at the end";
  EXPECT_TRUE(Gold(At(kTotalBarX, kTotalBarY))) << "total bar not full at the end";
  for (const PublishedFile& f : files) {
    std::string local = f.path;
    std::replace(local.begin(), local.end(), '\\', '/');
    EXPECT_EQ(testing_support::ReadFile(folder + "/" + local), f.content) << f.path;
  }

  Click(kStartX, kStartY);
  EXPECT_EQ(Exit(10s), 0) << Logged();
  ASSERT_TRUE(Eventually([&] { return testing_support::Exists(folder + "/started.txt"); }));
  EXPECT_EQ(testing_support::ReadFile(folder + "/started.txt"), "args:0\n" + folder + "\n");
}

// Alt+F4 under a window manager is the Close button: the process ends at once, in the middle
// of a file, and the file being written keeps its old content.
TEST_F(WindowTest, AWindowManagersCloseEndsTheProcessAtOnce) {
  const pid_t manager = Spawn({"openbox"});
  ASSERT_TRUE(Eventually([] {
    return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
  }));
  testing_support::UpdateServer server;
  // Above the big-file threshold once compressed: fetched by its own request.
  const std::string big = testing_support::RandomBytes(10'000'000, 7);
  server.Publish({{"game.sh", kGameScript}, {"data\\big.bin", big}});
  // The big file's first half arrives; the rest waits until the test ends.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto halfSent = std::make_shared<std::atomic<bool>>(false);
  server.SetScript([release, halfSent, body = testing_support::Bzip2(big)](
                       const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/data/big.bin.bz2") return false;
    response.set_content_provider(
        body.size(), "application/octet-stream",
        [release, halfSent, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) {
            halfSent->store(true);
            return sink.write(body.data(), body.size() / 2);
          }
          for (int i = 0; i < 300 && !release->load(); ++i) std::this_thread::sleep_for(50ms);
          return sink.write(body.data() + offset, body.size() - offset);
        });
    return true;
  });
  const std::string folder = dir_ / "game";
  Install(folder, server.Address(), "game.sh");
  testing_support::WriteFile(folder + "/data/big.bin", "old");
  Start();
  ASSERT_TRUE(FindWindow());
  ASSERT_TRUE(Eventually([&] { return halfSent->load(); }));
  std::this_thread::sleep_for(300ms);  // the half is being written

  const std::string id = Shell("xdotool search --onlyvisible --name '^Vantorel$'");
  ASSERT_EQ(system(("xdotool windowactivate --sync " + id.substr(0, id.find('\n')) +
                    " key --clearmodifiers alt+F4")
                       .c_str()),
            0);
  EXPECT_EQ(Exit(1s), 0) << "still running after the close";
  release->store(true);
  EXPECT_EQ(testing_support::ReadFile(folder + "/data/big.bin"), "old");
  EXPECT_FALSE(testing_support::Exists(folder + "/data.dat"));
  kill(manager, SIGTERM);
  waitpid(manager, nullptr, 0);
}

// The taskbar's progress on a Linux desktop: launcher-entry signals on the session bus, here a
// private bus whose every such signal a monitor records.
TEST_F(WindowTest, DownloadProgressGoesToTheLauncherEntryOfTheSessionBus) {
  const std::string socket = dir_ / "bus";
  const pid_t bus = Spawn(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
  ASSERT_TRUE(Eventually([&] { return testing_support::Exists(socket); }, 10s));
  const std::string address = "unix:path=" + socket;
  const std::string recorded = dir_ / "signals.txt";
  const pid_t monitor =
      Spawn({"/bin/sh", "-c", "exec dbus-monitor --address \"$0\" \"$1\" > \"$2\"", address,
             "type='signal',interface='com.canonical.Unity.LauncherEntry'", recorded});
  // It announces itself on the bus first: then it is listening.
  ASSERT_TRUE(Eventually(
      [&] {
        return testing_support::Exists(recorded) && !testing_support::ReadFile(recorded).empty();
      },
      10s));
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  testing_support::UpdateServer server;
  server.Publish(
      {{"game.sh", kGameScript}, {"data\\big.bin", testing_support::RandomBytes(4'000'000, 3)}});
  const std::string folder = dir_ / "game";
  Install(folder, server.Address(), "game.sh");
  Start();
  ASSERT_TRUE(Eventually([&] { return testing_support::Exists(folder + "/data.dat"); }, 60s));
  // The signal that hides the bar is the run's last.
  const auto hidden = [&] {
    const std::string text = testing_support::ReadFile(recorded);
    return text.rfind("boolean false") != std::string::npos &&
           text.rfind("boolean false") > text.rfind("boolean true");
  };
  EXPECT_TRUE(Eventually(hidden, 10s)) << testing_support::ReadFile(recorded);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  kill(monitor, SIGTERM);
  waitpid(monitor, nullptr, 0);
  kill(bus, SIGTERM);
  waitpid(bus, nullptr, 0);

  // Each signal: the launcher's address, then its progress and whether the bar shows.
  const std::string text = testing_support::ReadFile(recorded);
  std::vector<std::pair<double, bool>> updates;
  for (std::size_t at = text.find("member=Update"); at != std::string::npos;
       at = text.find("member=Update", at + 1)) {
    EXPECT_EQ(text.find("string \"application://", at), text.find("string \"", at));
    double progress = -1;
    const std::size_t d = text.find("double ", at);
    const std::size_t b = text.find("boolean ", at);
    ASSERT_TRUE(d != std::string::npos && b != std::string::npos);
    std::sscanf(text.c_str() + d, "double %lf", &progress);
    updates.emplace_back(progress, text.compare(b, 12, "boolean true") == 0);
  }
  ASSERT_GE(updates.size(), 3u) << text;
  EXPECT_TRUE(updates.front().second) << "the bar shows with the first value";
  EXPECT_FALSE(updates.back().second) << "and hides at the end";
  // The list's transfer fills the bar once, then the files' transfer from its start: after
  // the last drop the progress only grows.
  std::size_t download = 0;
  for (std::size_t i = 1; i + 1 < updates.size(); ++i) {
    EXPECT_TRUE(updates[i].second);
    if (updates[i].first < updates[i - 1].first) download = i;
  }
  for (std::size_t i = download + 1; i + 1 < updates.size(); ++i)
    EXPECT_GE(updates[i].first, updates[i - 1].first) << "progress only grows";
  EXPECT_DOUBLE_EQ(updates[updates.size() - 2].first, 1.0) << "full before it hides";
}

TEST_F(WindowTest, RunningGameStopsTheUpdaterWithItsErrorAsCaption) {
  testing_support::UpdateServer server;
  server.Publish({{"game", "x"}});
  const std::string folder = dir_ / "game";
  Install(folder, server.Address(), "game");
  std::filesystem::copy_file("/bin/sleep", folder + "/game");
  const pid_t game = Spawn({folder + "/game", "60"});
  Start();
  const std::string id = Dialog("26");  // ETXTBSY
  ASSERT_FALSE(id.empty()) << Shell("xwininfo -root -tree");
  Dismiss(id);
  EXPECT_EQ(Exit(10s), 0);
  EXPECT_TRUE(server.Requests().empty()) << "no worker may start";
  kill(game, SIGKILL);
  waitpid(game, nullptr, 0);
}

// Start-up reads the settings before the image pack: without settings their box comes first
// even when the pack is damaged too, and the updater ends with 1 once it is dismissed; with
// settings a damaged pack ends it with 1 and no box (a box would hold it open).
TEST_F(WindowTest, MissingSettingsShowTheirBoxADamagedPackNoneBothEndWithOne) {
  program_ = dir_ / "bare/updater";
  std::filesystem::create_directories(dir_ / "bare");
  std::filesystem::copy_file(UPDATER_PATH, program_);
  DamagePack();
  Start();
  const std::string id = Dialog("Error");
  ASSERT_FALSE(id.empty()) << Shell("xwininfo -root -tree");
  Dismiss(id);
  EXPECT_EQ(Exit(10s), 1) << "without settings";

  Install(dir_ / "game", "http://127.0.0.1:1/", "game.sh");
  DamagePack();
  Start();
  EXPECT_EQ(Exit(10s), 1) << "with a damaged pack";
}

// Start-up failures: each shows its box before any window, and those that end the process end
// it without ever showing the window; a failure the start-up does not know ("No such image!")
// leaves the window as start-up left it, without a worker.
TEST_F(WindowTest, StartUpFailuresShowTheirBoxBeforeAnyWindow) {
  enum class Fault {
    kNoFormData,
    kBadFont,
    kPackWithoutAPicture,
    kAddressWithoutSlash,
    kFolderLocked
  };
  struct {
    const char* name;
    Fault fault;
    std::string caption, text;
    std::optional<int> exitCode;  // nothing: the window stays
  } cases[] = {
      {"damaged form data", Fault::kNoFormData, "Error", "No form data.", 1},
      {"bad font bytes", Fault::kBadFont, "AddFontMemResourceEx", "Failure", 1},
      {"a pack without a button's picture", Fault::kPackWithoutAPicture, "updater",
       "No such image!", std::nullopt},
      {"an address without \"/\"", Fault::kAddressWithoutSlash, "Error",
       "Address is not ending with \"/\"! (Did you use Tavrosk?)", 1},
      {"another run holds the folder", Fault::kFolderLocked, "Error",
       "UPDATE ALREADY RUNNING!\n\nAnother copy of the updater is updating this folder. Please "
       "wait until it has finished and try again.",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::UpdateServer server;
    server.Publish({{"game", "x"}});
    const std::string folder = dir_ / c.name;
    Install(folder, server.Address(), "game");
    platform::RunLock other;  // as another updater of this folder holds it
    switch (c.fault) {
      case Fault::kNoFormData:
        ReplaceResource(platform::ResourceKey::Name(resources::kMainFormResourceName),
                        platform::Bytes(64, 0x5A));
        break;
      case Fault::kBadFont:
        ReplaceResource(platform::ResourceKey::Name("CAMBRIA"), platform::Bytes(4096, 0x5A));
        break;
      case Fault::kPackWithoutAPicture:
        PackWithout("50");
        break;
      case Fault::kAddressWithoutSlash:
        ForceServerAddress("http://127.0.0.1:1");
        break;
      case Fault::kFolderLocked:
        ASSERT_EQ(other.TryAcquire(folder + "/" + engine::kRunLockName).state,
                  platform::RunLock::State::kHeld);
        break;
    }
    Start();
    const std::string id = Dialog(c.caption);
    ASSERT_FALSE(id.empty()) << Shell("xwininfo -root -tree");
    EXPECT_FALSE(WindowVisible()) << "a window before the box";
    EXPECT_EQ(Logged(), c.caption + ": " + c.text + "\n");
    Dismiss(id);
    if (c.exitCode) {
      EXPECT_EQ(Exit(10s), *c.exitCode);
    } else {
      EXPECT_TRUE(FindWindow()) << "the window as start-up left it";
      EXPECT_FALSE(Exit(500ms).has_value());
      kill(updater_, SIGKILL);
      waitpid(updater_, nullptr, 0);
    }
    exited_ = false;
    EXPECT_TRUE(server.Requests().empty()) << "no worker may start";
  }
}

// The status line behind a box is the latest one: with the server down, the status changes and
// the box follows within one frame, and that change must be on screen while the box waits.
TEST_F(WindowTest, TheLatestStatusIsOnScreenBehindABox) {
  // The status band's pixels, read with the window where it is now.
  const auto statusBand = [this] {
    std::vector<int> pixels;
    for (int y = kStatusY - 10; y < kStatusY + 10; ++y)
      for (int x = kStatusX - 80; x < kStatusX + 300; ++x) {
        const Rgb p = At(x, y);
        pixels.push_back(p.r << 16 | p.g << 8 | p.b);
      }
    return pixels;
  };
  // "Downloading updates list", the status of the manifest transfer, held long enough to be
  // drawn whatever the pacing.
  testing_support::UpdateServer slow;
  slow.Publish({{"game.sh", kGameScript}});
  slow.SetScript([](const httplib::Request&, httplib::Response&) {
    std::this_thread::sleep_for(1500ms);
    return false;
  });
  Install(dir_ / "slow", slow.Address(), "game.sh");
  Start();
  ASSERT_TRUE(FindWindow());
  std::this_thread::sleep_for(700ms);
  Screenshot();
  const std::vector<int> listing = statusBand();
  kill(updater_, SIGKILL);
  waitpid(updater_, nullptr, 0);

  Install(dir_ / "refused", testing_support::RefusingAddress(), "game.sh");
  Start();
  ASSERT_TRUE(FindWindow());
  const std::string id = Dialog("Unable to download...");
  ASSERT_FALSE(id.empty()) << Shell("xwininfo -root -tree");
  ASSERT_EQ(system(("xdotool windowmove " + id + " 0 0").c_str()), 0);  // off the status line
  std::this_thread::sleep_for(300ms);
  Screenshot();
  EXPECT_TRUE(statusBand() == listing) << "the status behind the box is not the latest one";
  Dismiss(id);
}

// The shipped form keeps the language buttons hidden; an operator's form may show them. The
// second language's button turns the status line and the pictured buttons into Arabic at once,
// and English comes back as it was with the other button. WINDOW_TEST_SCREENSHOTS names a
// folder to keep the Arabic window in (the README's picture).
TEST_F(WindowTest, AnOperatorsLanguageButtonsSwitchTheWindowToArabicAndBack) {
  testing_support::UpdateServer server;
  server.Publish({{"game.sh", kGameScript}, {"data\\small.txt", "hello"}});
  const std::string folder = dir_ / "game";
  Install(folder, server.Address(), "game.sh");
  constexpr int kEnglishX = 700, kArabicX = 724, kFlagsY = 40;
  {
    const platform::ResourceKey key = platform::ResourceKey::Name(resources::kMainFormResourceName);
    const platform::ProgramResources resources = platform::ProgramResources::FromFile(program_);
    const auto stored = resources.FindRawData(key);
    ASSERT_TRUE(stored);
    std::optional<resources::FormObject> form = resources::ParseFormData(*stored);
    ASSERT_TRUE(form);
    for (resources::FormObject& control : form->children) {
      if (control.name != "engBtn" && control.name != "secondlangBtn") continue;
      control.Set("Visible", true).Set("Enabled", true).Set("Top", std::int64_t{kFlagsY});
      control.Set("Left", std::int64_t{control.name == "engBtn" ? kEnglishX : kArabicX});
    }
    ReplaceResource(key, resources::SerializeFormData(*form));
  }
  Start();
  ASSERT_TRUE(FindWindow());
  ASSERT_TRUE(Eventually([&] {
    Screenshot();
    return Gold(At(kStartRimX, kStartRimY));
  }));
  const auto picture = [this](int left, int top, int width, int height) {
    std::vector<int> pixels;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) {
        const Rgb p = At(x, y);
        pixels.push_back(p.r << 16 | p.g << 8 | p.b);
      }
    return pixels;
  };
  const auto status = [&] { return picture(kStatusX - 80, kStatusY - 10, 380, 20); };
  // Full check's face (PLAY pulses, so its pixels change on their own).
  const auto fullCheck = [&] { return picture(kFullCheckX - 40, kFullCheckY - 8, 80, 16); };
  const std::vector<int> englishStatus = status(), englishFullCheck = fullCheck();

  Click(kArabicX + 9, kFlagsY + 6);
  ASSERT_TRUE(Eventually([&] {
    Screenshot();
    return status() != englishStatus;
  })) << "the status line stayed English";
  EXPECT_NE(fullCheck(), englishFullCheck) << "Full check kept its English picture";
  if (const char* keep = std::getenv("WINDOW_TEST_SCREENSHOTS"))
    std::filesystem::copy_file(dir_ / "screen.png", std::string(keep) + "/second-language.png",
                               std::filesystem::copy_options::overwrite_existing);

  Click(kEnglishX + 9, kFlagsY + 6);
  EXPECT_TRUE(Eventually([&] {
    Screenshot();
    return status() == englishStatus && fullCheck() == englishFullCheck;
  })) << "English did not come back as it was";
  EXPECT_FALSE(Exit(0ms).has_value()) << "switching languages keeps the window open";
}

TEST_F(WindowTest, UnreachableServerDialogIsDismissedAndButtonsComeBack) {
  // A port nothing listens on: bound and closed again.
  std::string address;
  {
    testing_support::UpdateServer gone;
    address = gone.Address();
  }
  const std::string folder = dir_ / "game";
  Install(folder, address, "game.sh");
  Start();
  ASSERT_TRUE(FindWindow());
  const std::string id = Dialog("Unable to download...");
  ASSERT_FALSE(id.empty()) << Shell("xwininfo -root -tree");
  Dismiss(id);
  EXPECT_TRUE(Eventually([&] {
    Screenshot();
    return Gold(At(kStartRimX, kStartRimY));
  })) << "Start and Full check are enabled again after the failed run";
  EXPECT_FALSE(Exit(0ms).has_value()) << "the window stays open";
  EXPECT_TRUE(Grey(At(kShadowX, kShadowY)) && At(kShadowX, kShadowY).r > 180)
      << "without a compositor the shape leaves the half-transparent shadow out";
}

// The window carries the operator's key: an older genuine publication that lists an updater
// without it is not handed over to (that would switch the signature check off for good). A
// box says so, and the run goes on with the program as it is.
TEST_F(WindowTest, ASignedRunKeepsItselfRatherThanAnUpdaterWithoutItsKey) {
  (void)publisher::GenerateSigningKey(dir_ / "operator.key");
  const publisher::SigningKey key = publisher::SigningKey::Load(dir_ / "operator.key");
  testing_support::UpdateServer server;
  const std::string folder = dir_ / "game";
  Install(folder, server.Address(), "game.sh", {"--public-key", key.PublicKeyText()});
  const std::string programBefore = testing_support::ReadFile(program_);
  // The keyless updater: the same program without the settings tavrosk wrote.
  const std::string keyless = testing_support::ReadFile(UPDATER_PATH);
  const std::string stream = testing_support::Bzip2(keyless);
  const std::vector<PublishedFile> files = {{"game.sh", kGameScript}};
  const std::string self = "<self path=\"updater\" hash=\"" + testing_support::Md5Hex(keyless) +
                           "\" size=\"" + std::to_string(stream.size()) + "\"/>";
  server.Publish(files, self);
  server.Put("/updater.bz2", stream);
  server.Put("/files.xml.sig", key.Sign(testing_support::ManifestFor(files, self)));

  Start();
  ASSERT_TRUE(FindWindow());
  const std::string id = Dialog("Warning");
  ASSERT_FALSE(id.empty()) << Shell("xwininfo -root -tree") << Logged();
  Dismiss(id);
  EXPECT_TRUE(Eventually([&] {
    Screenshot();
    return Gold(At(kStartRimX, kStartRimY));
  })) << "the run goes on to its end";
  EXPECT_EQ(testing_support::ReadFile(folder + "/game.sh"), kGameScript);
  EXPECT_EQ(testing_support::ReadFile(program_), programBefore);
  EXPECT_FALSE(testing_support::Exists(folder + "/updater.new"));
  EXPECT_FALSE(testing_support::Exists(folder + "/update.sh"));
  EXPECT_NE(Logged().find("Warning: UPDATER NOT REPLACED!"), std::string::npos) << Logged();
}

// A terminate request (SIGTERM) is a close from outside: the process ends at once, also while
// a box waits for its answer, over the window or before it, and in the middle of a download.
TEST_F(WindowTest, ATerminateRequestEndsTheProcessEvenUnderABox) {
  enum class Moment { kWorkersBox, kStartUpBox, kDownload };
  struct {
    const char* name;
    Moment moment;
    std::string caption;  // of the box up when the request comes; "" for none
  } cases[] = {
      {"the worker's box over the window", Moment::kWorkersBox, "Unable to download..."},
      {"a start-up box before the window", Moment::kStartUpBox, "Error"},
      {"a download under way", Moment::kDownload, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::UpdateServer server;
    server.Publish({{"game.sh", kGameScript}, {"data\\a.bin", "a"}});
    // The file's transfer waits until the case ends.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto asked = std::make_shared<std::atomic<bool>>(false);
    server.SetScript([release, asked](const httplib::Request& request, httplib::Response&) {
      if (request.path == "/files.xml") return false;
      asked->store(true);
      for (int i = 0; i < 400 && !release->load(); ++i) std::this_thread::sleep_for(50ms);
      return false;
    });
    const std::string folder = dir_ / c.name;
    Install(folder,
            c.moment == Moment::kWorkersBox ? testing_support::RefusingAddress() : server.Address(),
            "game.sh");
    if (c.moment == Moment::kStartUpBox) ForceServerAddress("http://127.0.0.1:1");
    Start();
    if (c.caption.empty()) {
      ASSERT_TRUE(FindWindow());
      ASSERT_TRUE(Eventually([&] { return asked->load(); }));
    } else {
      ASSERT_FALSE(Dialog(c.caption).empty()) << Shell("xwininfo -root -tree");
    }
    kill(updater_, SIGTERM);
    EXPECT_EQ(Exit(10s), 0) << "still running after SIGTERM\n" << Logged();
    release->store(true);
    if (!exited_) {
      kill(updater_, SIGKILL);
      waitpid(updater_, nullptr, 0);
    }
    exited_ = false;
  }
}

// Backdrop pixels and labels drag the window; a press on a button does not.
TEST_F(WindowTest, BackdropAndLabelsDragTheWindowButtonsDoNot) {
  testing_support::UpdateServer server;
  server.Publish({{"game.sh", kGameScript}});
  const std::string folder = dir_ / "game";
  Install(folder, server.Address(), "game.sh");
  Start();
  ASSERT_TRUE(FindWindow());
  ASSERT_TRUE(Eventually([&] {
    Screenshot();
    return Gold(At(kStartRimX, kStartRimY));
  }));
  const auto [x0, y0] = SettledPosition();

  Drag(kPanelX, kPanelY, -120, -70);
  EXPECT_EQ(SettledPosition(), std::pair(x0 - 120, y0 - 70)) << "backdrop drag";

  Drag(kStatusX, kStatusY, 90, 40);
  EXPECT_EQ(SettledPosition(), std::pair(x0 - 30, y0 - 30)) << "label drag";

  Drag(kFullCheckX, kFullCheckY, 60, 60);  // released off the button: no click either
  EXPECT_EQ(SettledPosition(), std::pair(x0 - 30, y0 - 30)) << "a button must not drag";
  EXPECT_FALSE(Exit(0ms).has_value());
}

// With a compositor the window has true per-pixel alpha: the shadow darkens the desktop
// behind it instead of being cut away.
TEST_F(WindowTest, UnderACompositorTheShadowBlendsWithTheDesktop) {
  StartCompositor();
  testing_support::UpdateServer server;
  server.Publish({{"game.sh", kGameScript}});
  Install(dir_ / "game", server.Address(), "game.sh");
  Start();
  ASSERT_TRUE(FindWindow());
  ASSERT_TRUE(Eventually([&] {
    Screenshot();
    return Gold(At(kStartRimX, kStartRimY));
  }));
  const Rgb shadow = At(kShadowX, kShadowY);
  EXPECT_TRUE(Grey(shadow) && shadow.r > 60 && shadow.r < 170)
      << "shadow " << shadow.r << "," << shadow.g << "," << shadow.b;
  EXPECT_TRUE(DarkPanel(At(kPanelX, kPanelY)));
}

// The box a window test expects: drawn by the box's own code with the fonts the updater
// carries, so that the screen can be compared with it pixel by pixel.
ui::BoxForm ExpectedBox(const std::string& caption, const std::string& text) {
  const auto read = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  ui::sdl::SdlTextRenderer renderer;
  EXPECT_TRUE(renderer.RegisterFont(
      "Cambria", read("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf")));
  renderer.LoadFallback({}, read("/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"));
  ui::BoxForm box =
      ui::BuildBoxForm({caption, text, platform::BoxIcon::kError}, renderer, "Cambria", [] {});
  if (box.form) (void)box.form->Compose();
  return box;
}

// Boxes are drawn in the skin, each its own small window titled with its caption: the
// file-in-use box at start-up centred on the screen, the failed transfer's box centred on the
// window, both with and without a compositor. The screen shows the very picture the box's code
// draws for the message (the system's words for an error number included), dark inside a gold
// rim; the panel drags the box, the window is drawn again where the box uncovered it, Return
// or Escape closes the box, and the updater goes on where it stood.
TEST_F(WindowTest, BoxesAreDrawnInTheSkinFoundByCaptionAndClosedByTheirKeys) {
  enum class Fault { kGameRunning, kServerDown };
  struct {
    const char* name;
    Fault fault;
    bool compositor;
    std::string caption;
    std::string words;  // what the box adds to the logged text
    std::string key;
  } cases[] = {
      {"the game runs", Fault::kGameRunning, false, "26", "\n\nText file busy", "Return"},
      {"the server is down", Fault::kServerDown, false, "Unable to download...", "", "Escape"},
      {"the server is down, under a compositor", Fault::kServerDown, true, "Unable to download...",
       "", "Return"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.compositor) StartCompositor();
    ASSERT_EQ(system("xdotool mousemove 1 1"), 0);  // nothing hovered
    const std::string folder = dir_ / c.name;
    Install(folder, testing_support::RefusingAddress(), "game");
    pid_t game = 0;
    if (c.fault == Fault::kGameRunning) {
      std::filesystem::copy_file("/bin/sleep", folder + "/game");
      game = Spawn({folder + "/game", "60"});
    }
    Start();
    const bool withWindow = c.fault == Fault::kServerDown;
    if (withWindow) {
      ASSERT_TRUE(FindWindow());
    }
    const std::string id = Dialog(c.caption);
    ASSERT_FALSE(id.empty()) << Shell("xwininfo -root -tree");
    const ui::TRect at = Geometry(id);
    EXPECT_TRUE(at.Width() >= 300 && at.Width() <= 520 && at.Height() >= 120 && at.Height() <= 400)
        << at.Width() << " x " << at.Height();
    // Centred on the window, or on the screen before there is one.
    const int centreX = withWindow ? x_ + 430 : 640, centreY = withWindow ? y_ + 300 : 512;
    EXPECT_LE(std::abs((at.left + at.right) / 2 - centreX), 1);
    EXPECT_LE(std::abs((at.top + at.bottom) / 2 - centreY), 1);

    // The box's text is what it logged, with the system's words for a number.
    ASSERT_TRUE(Eventually([&] { return !Logged().empty(); }));
    const std::string logged = Logged();
    ASSERT_EQ(logged.rfind(c.caption + ": ", 0), 0u) << logged;
    const std::string text =
        logged.substr(c.caption.size() + 2, logged.size() - c.caption.size() - 3) + c.words;
    const ui::BoxForm expected = ExpectedBox(c.caption, text);
    ASSERT_NE(expected.form, nullptr);
    EXPECT_EQ(expected.layout.width, at.Width());
    EXPECT_EQ(expected.layout.height, at.Height());
    const ui::TCanvas& picture = expected.form->Canvas();
    // Opaque pixels of the expected picture that the screen shows otherwise.
    const auto differences = [&] {
      int differ = 0;
      for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
          const ui::Pixel p = picture.At(x, y);
          if (ui::AlphaOf(p) != 255) continue;
          const Rgb s = ScreenAt(at.left + x, at.top + y);
          if (std::abs(s.r - ui::RedOf(p)) > 2 || std::abs(s.g - ui::GreenOf(p)) > 2 ||
              std::abs(s.b - ui::BlueOf(p)) > 2)
            ++differ;
        }
      return differ;
    };
    EXPECT_TRUE(Eventually([&] {
      Screenshot();
      return differences() == 0;
    })) << differences()
        << " pixels differ";
    // Across the middle from the left: what is behind, the gold rim, then the dark panel.
    const int middle = (at.top + at.bottom) / 2;
    int rim = -1;
    for (int x = at.left; x < at.left + 40 && rim < 0; ++x)
      if (Gold(ScreenAt(x, middle))) rim = x;
    EXPECT_GE(rim, at.left + 8) << "no gold rim";
    EXPECT_TRUE(DarkPanel(ScreenAt(rim + 4, middle)));
    if (!c.compositor && !withWindow) {
      EXPECT_TRUE(Grey(ScreenAt(at.left + 2, middle)))
          << "without a compositor the shape leaves the shadow out";
    }

    if (withWindow && !c.compositor) {
      // The header drags the box; the window is drawn again where the box was.
      const ui::TRect& header = expected.layout.header;
      Drag(at.left + header.left + 80 - x_, at.top + header.top + 10 - y_, 230, 240);
      EXPECT_EQ(Geometry(id),
                (ui::TRect{at.left + 230, at.top + 240, at.right + 230, at.bottom + 240}));
      std::this_thread::sleep_for(300ms);
      Screenshot();
      const platform::PngImage uncovered = screen_;
      Dismiss(id, c.key);
      EXPECT_TRUE(Eventually(
          [&] { return Shell("xwininfo -root -tree").find(c.caption) == std::string::npos; }));
      std::this_thread::sleep_for(300ms);
      Screenshot();
      int stale = 0;
      for (int y = at.top; y < at.top + 240; ++y)
        for (int x = at.left; x < at.right; ++x) {
          const auto was = uncovered.Scanline(static_cast<std::uint32_t>(y));
          const auto now = screen_.Scanline(static_cast<std::uint32_t>(y));
          stale += !std::equal(was.begin() + 3 * x, was.begin() + 3 * x + 3, now.begin() + 3 * x);
        }
      EXPECT_EQ(stale, 0) << "the window was not drawn again where the box had been";
    } else {
      Dismiss(id, c.key);
    }
    if (c.fault == Fault::kGameRunning) {
      EXPECT_EQ(Exit(10s), 0);
      kill(game, SIGKILL);
      waitpid(game, nullptr, 0);
    } else {
      EXPECT_TRUE(Eventually([&] {
        Screenshot();
        return Gold(At(kStartRimX, kStartRimY));
      })) << "Start and Full check come back after the failed run";
      EXPECT_FALSE(Exit(0ms).has_value()) << "the window stays open";
      kill(updater_, SIGKILL);
      waitpid(updater_, nullptr, 0);
    }
    exited_ = false;
  }
}

}  // namespace
