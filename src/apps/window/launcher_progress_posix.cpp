/*
 * Turns progress values into launcher-entry signals on the session bus. The constructor loads GIO
 * and connects; if either fails bus_ is dropped, and a null bus_ is from then on the mark of not
 * being connected. The two setters update progress_ and visible_ and decide whether a signal is
 * due, and Send emits both values together and notes what was sent and when.
 */
#include <dlfcn.h>
#include <gio/gio.h>

#include <algorithm>

#include "apps/window/launcher_progress.h"

namespace window {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kPath = "/com/canonical/unity/launcherentry/updater";
constexpr auto kMinimumInterval = std::chrono::milliseconds(200);

template <typename Function>
bool Resolve(void* library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace

// The few GIO calls the signal needs, taken from the library at run time.
struct LauncherProgress::Bus {
  void* library = nullptr;
  GDBusConnection* connection = nullptr;
  decltype(&g_bus_get_sync) busGetSync = nullptr;
  decltype(&g_dbus_connection_emit_signal) emitSignal = nullptr;
  decltype(&g_dbus_connection_flush_sync) flushSync = nullptr;
  decltype(&g_variant_builder_init) builderInit = nullptr;
  decltype(&g_variant_builder_add) builderAdd = nullptr;
  decltype(&g_variant_new) variantNew = nullptr;
  decltype(&g_variant_new_double) newDouble = nullptr;
  decltype(&g_variant_new_boolean) newBoolean = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;

  bool Open() {
    library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    // All or nothing: one missing function makes Open fail, so code holding a Bus can call each
    // pointer unchecked.
    if (!Resolve(library, "g_bus_get_sync", busGetSync) ||
        !Resolve(library, "g_dbus_connection_emit_signal", emitSignal) ||
        !Resolve(library, "g_dbus_connection_flush_sync", flushSync) ||
        !Resolve(library, "g_variant_builder_init", builderInit) ||
        !Resolve(library, "g_variant_builder_add", builderAdd) ||
        !Resolve(library, "g_variant_new", variantNew) ||
        !Resolve(library, "g_variant_new_double", newDouble) ||
        !Resolve(library, "g_variant_new_boolean", newBoolean) ||
        !Resolve(library, "g_object_unref", objectUnref))
      return false;
    connection = busGetSync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return connection != nullptr;
  }
  ~Bus() {
    if (connection) {
      // Emitting only queues a signal; the flush writes out what is still waiting before the
      // connection is let go.
      flushSync(connection, nullptr, nullptr);
      objectUnref(connection);
    }
    // The library stays loaded: GIO keeps threads and types that must not be unmapped.
  }
};

LauncherProgress::LauncherProgress(const std::string& desktopId)
    : bus_(std::make_unique<Bus>()), uri_("application://" + desktopId) {
  if (!bus_->Open()) bus_.reset();
}

LauncherProgress::~LauncherProgress() = default;

bool LauncherProgress::Connected() const {
  return bus_ != nullptr;
}

void LauncherProgress::SetProgressValue(std::uint64_t completed, std::uint64_t total) {
  progress_ = total == 0 ? 0 : std::min(1.0, static_cast<double>(completed) / total);
  // As a Windows taskbar button does: a value shows the bar.
  if (!visible_) {
    visible_ = true;
    Send();
    return;
  }
  // Within the interval only a bar that has just become full is sent.
  const bool becameFull = progress_ >= 1 && sentProgress_ < 1;
  // A value held back stays in progress_ and goes out with a later call: with 0.50 sent at 0 ms,
  // 0.51 at 100 ms is skipped and 0.53 at 210 ms is sent. No timer sends a skipped value by
  // itself.
  if (std::chrono::steady_clock::now() - sentAt_ < kMinimumInterval && !becameFull) return;
  Send();
}

void LauncherProgress::SetProgressState(engine::TaskbarState state) {
  const bool visible = state == engine::TaskbarState::kNormal;
  // A repeated state sends nothing, and a hidden bar keeps its progress_ for when it is shown
  // again.
  if (visible == visible_) return;
  visible_ = visible;
  Send();
}

void LauncherProgress::Send() {
  sentProgress_ = progress_;
  sentAt_ = std::chrono::steady_clock::now();
  if (!bus_) return;
  GVariantBuilder properties;
  // G_VARIANT_TYPE would call into GLib, which is not linked: the type string is the type.
  bus_->builderInit(&properties, reinterpret_cast<const GVariantType*>("a{sv}"));
  // The new values are floating references, which the builder takes over, as variantNew does with
  // the builder and emitSignal with the finished tuple; nothing here is left to unref.
  bus_->builderAdd(&properties, "{sv}", "progress", bus_->newDouble(progress_));
  bus_->builderAdd(&properties, "{sv}", "progress-visible", bus_->newBoolean(visible_));
  bus_->emitSignal(bus_->connection, nullptr, kPath, kInterface, "Update",
                   bus_->variantNew("(sa{sv})", uri_.c_str(), &properties), nullptr);
  if (!visible_) bus_->flushSync(bus_->connection, nullptr, nullptr);
}

}  // namespace window
