#pragma once
// Text drawing is a service of the window backend (SDL2_ttf on Linux, GDI on Windows), so the
// controls stay free of any toolkit. Labels hand it a style and a line and receive a picture to
// place.
#include <cstdint>
#include <string>

#include "ui/canvas.h"

namespace ui {

struct TextStyle {
  std::string face;       // the font's face name, "Cambria"
  int pixelHeight = 13;   // character height in pixels (a form's negative font height)
  std::uint32_t rgb = 0;  // 0xRRGGBB
  // The control's reading order (BiDiMode): the direction of the line, whatever script it
  // starts with, so that "تحميل data\music.pak" keeps the form's order in a left-to-right form.
  bool rightToLeft = false;

  bool operator==(const TextStyle&) const = default;
};

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  // The line drawn with straight transparency around its glyphs (premultiplied pixels), as
  // tall as the font's line; right-to-left scripts shaped and ordered for display.
  [[nodiscard]] virtual TCanvas Render(const TextStyle& style, const std::string& text) = 0;
};

}  // namespace ui
