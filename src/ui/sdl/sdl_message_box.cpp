#include "ui/sdl/sdl_message_box.h"

#include <SDL.h>

#include <cstdio>

#include "platform/text.h"
#include "ui/sdl/skinned_box.h"

namespace ui::sdl {

void SdlMessageBoxSink::Show(const platform::BoxMessage& box) {
  if (beforeShow_) beforeShow_();
  // Every box also goes to stderr, a record for a player or operator who started the program
  // from a terminal; server text in it must not drive that terminal.
  std::fprintf(stderr, "%s: %s\n", platform::EscapeControls(box.caption, false).c_str(),
               platform::EscapeControls(box.text, true).c_str());
  std::fflush(stderr);
  const BoxLanguage language = skin_.language ? skin_.language() : BoxLanguage{};
  // On the screen an error number comes with the system's words for it.
  platform::BoxMessage shown = box;
  shown.text = platform::TextWithErrorWords(box, language.locale);
  if (skin_.renderer && ShowSkinnedBox(shown, *skin_.renderer, language.face, skin_.owner)) return;
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if (box.icon == platform::BoxIcon::kError) flags = SDL_MESSAGEBOX_ERROR;
  if (box.icon == platform::BoxIcon::kWarning) flags = SDL_MESSAGEBOX_WARNING;
  (void)SDL_ShowSimpleMessageBox(flags, shown.caption.c_str(), shown.text.c_str(), nullptr);
}

}  // namespace ui::sdl
