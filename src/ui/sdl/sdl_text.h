#pragma once
// Text drawing with SDL2_ttf (FreeType and HarfBuzz) and libfribidi: the fonts of the program
// (face name → font file bytes) and a fallback font for scripts they lack. A line is split into
// runs of one direction; right-to-left runs are shaped right to left, runs are placed in
// display order, and each run uses the named face when it has every glyph, else the fallback.
#include <SDL_ttf.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/text_renderer.h"

namespace ui::sdl {

class SdlTextRenderer : public TextRenderer {
 public:
  SdlTextRenderer();
  ~SdlTextRenderer() override;
  SdlTextRenderer(const SdlTextRenderer&) = delete;
  SdlTextRenderer& operator=(const SdlTextRenderer&) = delete;

  // Makes a font file available under its face name. False, with nothing registered, when
  // the bytes are not a font that draws text: a damaged font would leave every label empty.
  [[nodiscard]] bool RegisterFont(const std::string& face, std::vector<std::uint8_t> bytes);
  // The fallback font: the carried one when it draws text, else the first file found among
  // `candidates`; true when there is one.
  bool LoadFallback(const std::vector<std::string>& candidates,
                    std::vector<std::uint8_t> carried = {});

  TCanvas Render(const TextStyle& style, const std::string& text) override;

 private:
  TTF_Font* Font(const std::string& face, int size);

  std::map<std::string, std::vector<std::uint8_t>> faces_;
  std::map<std::pair<std::string, int>, TTF_Font*> open_;
};

// The fallback fonts looked for, in order: Arabic shaping first.
[[nodiscard]] std::vector<std::string> DefaultFallbackFonts();

}  // namespace ui::sdl
