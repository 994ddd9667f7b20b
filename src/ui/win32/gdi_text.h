#pragma once
// Text drawing with GDI: the program's fonts registered from memory for this process only
// (AddFontMemResourceEx), lines split into runs of one direction and script by Uniscribe
// (ScriptItemize) and of one font (the label's face where it has the glyphs, else the
// fallback), each shaped (ScriptShape: Arabic joined, right to left), placed and drawn
// (ScriptPlace, ScriptTextOut) in display order (ScriptLayout). The
// glyphs are drawn white on black and their coverage becomes the alpha of the label's colour,
// so the line has straight transparency as on Linux.
#include <windows.h>
// After windows.h.
#include <usp10.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/font_text_renderer.h"

namespace ui::win32 {

struct Run;

class GdiTextRenderer : public FontTextRenderer {
 public:
  GdiTextRenderer();
  ~GdiTextRenderer() override;
  GdiTextRenderer(const GdiTextRenderer&) = delete;
  GdiTextRenderer& operator=(const GdiTextRenderer&) = delete;

  // `face` is the name the labels ask for; GDI selects the font by the family name the file
  // gives itself, which may differ.
  [[nodiscard]] bool RegisterFont(const std::string& face,
                                  std::vector<std::uint8_t> bytes) override;
  // The carried font, else the system's Arial (which has Arabic on Windows).
  bool UseFallback(std::vector<std::uint8_t> carried) override;

  TCanvas Render(const TextStyle& style, const std::string& text) override;

 private:
  [[nodiscard]] HFONT Font(const std::wstring& family, int pixelHeight);
  // Fills the run's glyphs, advances and width; false when Uniscribe cannot.
  [[nodiscard]] bool Shape(Run& run);
  // The family for a label's face: its registered font, else the program's first one.
  [[nodiscard]] std::wstring FamilyFor(const std::string& face) const;

  HDC dc_ = nullptr;
  std::map<std::string, std::wstring> families_;  // face → family
  std::wstring fallback_;
  std::vector<HANDLE> registered_;
  std::map<std::pair<std::wstring, int>, HFONT> open_;
  std::map<HFONT, SCRIPT_CACHE> caches_;
};

}  // namespace ui::win32
