#include "ui/sdl/sdl_message_box.h"

#include <SDL.h>

#include <cstdio>

namespace ui::sdl {

void SdlMessageBoxSink::Show(const platform::BoxMessage& box) {
  if (beforeShow_) beforeShow_();
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if (box.icon == platform::BoxIcon::kError) flags = SDL_MESSAGEBOX_ERROR;
  if (box.icon == platform::BoxIcon::kWarning) flags = SDL_MESSAGEBOX_WARNING;
  if (SDL_ShowSimpleMessageBox(flags, box.caption.c_str(), box.text.c_str(), nullptr) != 0)
    std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
}

}  // namespace ui::sdl
