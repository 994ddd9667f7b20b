// updater: the skinned window players start. No options: everything comes from the resources
// appended to the program file (settings, form, image pack, font, message table).
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "apps/window/main_form.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "resources/message_table.h"
#include "ui/sdl/sdl_message_box.h"
#include "ui/sdl/sdl_text.h"
#include "ui/sdl/sdl_window.h"

namespace {

int Run() {
  platform::BindMainThread();
  platform::SetApplicationTitle("updater");
  const auto boxes = std::make_shared<ui::sdl::SdlMessageBoxSink>();
  platform::SetMessageBoxSink(boxes);
  // Explorer and the shortcut start the updater in its own folder; so does the updater itself.
  const std::string folder = platform::ExtractFileDir(platform::ExecutablePath());
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) std::perror(folder.c_str());

  ui::sdl::SdlTextRenderer renderer;
  window::TMainForm form(renderer);
  // The window shows the form: without form data there is only its box.
  if (const auto end = form.ReadFormData()) return end->exitCode;
  ui::sdl::SdlWindow window(form.Form());
  boxes->BeforeShow([&window] { window.PresentNow(); });
  // Boxes in the window's look, with its fonts, over it.
  boxes->UseSkin(
      {&renderer,
       [&form] {
         return ui::sdl::BoxLanguage{form.Face(), resources::MessageLocale(form.LanguageBase())};
       },
       &window});
  struct Unhook {  // boxes may still come after the window is gone
    ui::sdl::SdlMessageBoxSink& boxes;
    ~Unhook() {
      boxes.BeforeShow(nullptr);
      boxes.UseSkin({});
    }
  } unhook{*boxes};
  return form.Run(window);
}

}  // namespace

int main() {
  return window::RunShowingFailures(Run);
}
