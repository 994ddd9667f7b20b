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

#include "ui/font_text_renderer.h"

namespace ui::sdl {

// The fallback fonts looked for, in order: Arabic shaping first.
[[nodiscard]] std::vector<std::string> DefaultFallbackFonts();

class SdlTextRenderer : public FontTextRenderer {
 public:
  SdlTextRenderer();
  ~SdlTextRenderer() override;
  SdlTextRenderer(const SdlTextRenderer&) = delete;
  SdlTextRenderer& operator=(const SdlTextRenderer&) = delete;

  [[nodiscard]] bool RegisterFont(const std::string& face,
                                  std::vector<std::uint8_t> bytes) override;
  // The carried font, else the first of DefaultFallbackFonts() found.
  bool UseFallback(std::vector<std::uint8_t> carried) override {
    return LoadFallback(DefaultFallbackFonts(), std::move(carried));
  }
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

}  // namespace ui::sdl
