#pragma once
// The text renderer a window backend gives the main form: the program's own fonts, registered
// from the bytes it carries, and a fallback for scripts they lack. SDL2_ttf on Linux, GDI on
// Windows.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/text_renderer.h"

namespace ui {

class FontTextRenderer : public TextRenderer {
 public:
  // Makes a font file available under its face name. False, with nothing registered, when the
  // bytes are not a font that draws text: a damaged font would leave every label empty.
  [[nodiscard]] virtual bool RegisterFont(const std::string& face,
                                          std::vector<std::uint8_t> bytes) = 0;
  // The fallback font for glyphs the named faces lack: `carried` (a font file the program
  // carries) when it draws text, else one of the system's. True when there is one.
  virtual bool UseFallback(std::vector<std::uint8_t> carried) = 0;
};

}  // namespace ui
