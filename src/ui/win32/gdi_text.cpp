#include "ui/win32/gdi_text.h"

#include <usp10.h>

#include <algorithm>

#include "platform/win32_path.h"
#include "ui/font_family_name.h"

namespace ui::win32 {
namespace {

// One stretch of the line drawn with one font in one direction.
struct Run {
  std::wstring text;
  int level = 0;
  HFONT font = nullptr;
  int width = 0, ascent = 0, descent = 0;
};

// A top-down 32-bit DIB section selected into its own memory DC.
class Bitmap {
 public:
  Bitmap(HDC like, int width, int height) : dc_(::CreateCompatibleDC(like)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_) old_ = ::SelectObject(dc_, bitmap_);
  }
  ~Bitmap() {
    if (old_) ::SelectObject(dc_, old_);
    if (bitmap_) ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  [[nodiscard]] HDC Dc() const { return dc_; }
  [[nodiscard]] const std::uint32_t* Bits() const { return static_cast<std::uint32_t*>(bits_); }
  [[nodiscard]] bool Valid() const { return bits_ != nullptr; }

 private:
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

bool HasGlyph(HDC dc, HFONT font, wchar_t c) {
  ::SelectObject(dc, font);
  WORD index = 0;
  return ::GetGlyphIndicesW(dc, &c, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 &&
         index != 0xFFFF;
}

// The embedding level of every character, as Uniscribe's bidirectional analysis gives it.
std::vector<int> Levels(const std::wstring& text, bool rightToLeft) {
  std::vector<int> levels(text.size(), rightToLeft ? 1 : 0);
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};
  state.uBidiLevel = rightToLeft ? 1 : 0;
  std::vector<SCRIPT_ITEM> items(text.size() + 1);
  int count = 0;
  if (::ScriptItemize(text.c_str(), static_cast<int>(text.size()), static_cast<int>(items.size()),
                      &control, &state, items.data(), &count) != S_OK)
    return levels;
  for (int i = 0; i < count; ++i)
    for (int c = items[i].iCharPos; c < items[i + 1].iCharPos; ++c)
      levels[static_cast<std::size_t>(c)] = items[i].a.s.uBidiLevel;
  return levels;
}

}  // namespace

GdiTextRenderer::GdiTextRenderer() : dc_(::CreateCompatibleDC(nullptr)) {}

GdiTextRenderer::~GdiTextRenderer() {
  for (auto& [key, font] : open_) ::DeleteObject(font);
  for (HANDLE font : registered_) ::RemoveFontMemResourceEx(font);
  ::DeleteDC(dc_);
}

bool GdiTextRenderer::RegisterFont(const std::string& face, std::vector<std::uint8_t> bytes) {
  const std::string family = FontFamilyName(bytes);
  if (family.empty()) return false;
  DWORD fonts = 0;
  HANDLE handle = ::AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                                         &fonts);
  if (!handle || fonts == 0) return false;
  // It draws text when GDI selects it by its family name and finds the glyphs of "Aa".
  const std::wstring wide = platform::win32::Wide(family);
  HFONT font = Font(wide, 12);
  wchar_t selected[LF_FACESIZE] = {};
  ::SelectObject(dc_, font);
  const bool draws = font && ::GetTextFaceW(dc_, LF_FACESIZE, selected) > 0 &&
                     _wcsicmp(selected, wide.c_str()) == 0 && HasGlyph(dc_, font, L'A') &&
                     HasGlyph(dc_, font, L'a');
  if (!draws) {
    ::RemoveFontMemResourceEx(handle);
    return false;
  }
  registered_.push_back(handle);
  families_[face] = wide;
  return true;
}

bool GdiTextRenderer::UseFallback(std::vector<std::uint8_t> carried) {
  static const std::string kFallbackFace = "\x01" "fallback";
  if (!carried.empty() && RegisterFont(kFallbackFace, std::move(carried))) {
    fallback_ = families_[kFallbackFace];
    families_.erase(kFallbackFace);
    return true;
  }
  fallback_ = L"Arial";
  return true;
}

std::wstring GdiTextRenderer::FamilyFor(const std::string& face) const {
  if (const auto it = families_.find(face); it != families_.end()) return it->second;
  // A face the program does not carry takes its first font, as on Linux.
  if (!families_.empty()) return families_.begin()->second;
  return fallback_.empty() ? platform::win32::Wide(face) : fallback_;
}

HFONT GdiTextRenderer::Font(const std::wstring& family, int pixelHeight) {
  const auto key = std::make_pair(family, pixelHeight);
  if (const auto it = open_.find(key); it != open_.end()) return it->second;
  LOGFONTW description{};
  description.lfHeight = -pixelHeight;  // character height, as the form's font height gives it
  description.lfWeight = FW_NORMAL;
  description.lfCharSet = DEFAULT_CHARSET;
  description.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  // Grey anti-aliasing: one coverage per pixel becomes the alpha (ClearType's colour fringes
  // would not survive the blend over the skin).
  description.lfQuality = ANTIALIASED_QUALITY;
  lstrcpynW(description.lfFaceName, family.c_str(), LF_FACESIZE);
  HFONT font = ::CreateFontIndirectW(&description);
  if (font) open_[key] = font;
  return font;
}

TCanvas GdiTextRenderer::Render(const TextStyle& style, const std::string& text) {
  const std::wstring line = platform::win32::Wide(text);
  if (line.empty()) return {};
  HFONT primary = Font(FamilyFor(style.face), style.pixelHeight);
  HFONT fallback = fallback_.empty() ? nullptr : Font(fallback_, style.pixelHeight);
  if (!primary) return {};
  const std::vector<int> levels = Levels(line, style.rightToLeft);
  // Each character from the label's font where it has the glyph, else from the fallback; a
  // space stays with the run it is in, so that Arabic words keep their joining.
  std::vector<Run> runs;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const wchar_t c = line[i];
    HFONT font = primary;
    if (c == L' ' && !runs.empty())
      font = runs.back().font;
    else if (!HasGlyph(dc_, primary, c) && fallback && HasGlyph(dc_, fallback, c))
      font = fallback;
    if (runs.empty() || runs.back().level != levels[i] || runs.back().font != font)
      runs.push_back({{}, levels[i], font});
    runs.back().text.push_back(c);
  }
  int ascent = 0, descent = 0, width = 0;
  for (Run& run : runs) {
    ::SelectObject(dc_, run.font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc_, &metrics);
    SIZE size{};
    ::GetTextExtentPoint32W(dc_, run.text.c_str(), static_cast<int>(run.text.size()), &size);
    run.width = size.cx;
    run.ascent = metrics.tmAscent;
    run.descent = metrics.tmDescent;
    ascent = std::max(ascent, run.ascent);
    descent = std::max(descent, run.descent);
    width += run.width;
  }
  // Display order of the runs from their levels.
  std::vector<BYTE> runLevels;
  for (const Run& run : runs) runLevels.push_back(static_cast<BYTE>(run.level));
  std::vector<int> visualToLogical(runs.size());
  if (::ScriptLayout(static_cast<int>(runs.size()), runLevels.data(), visualToLogical.data(),
                     nullptr) != S_OK)
    for (std::size_t i = 0; i < runs.size(); ++i) visualToLogical[i] = static_cast<int>(i);

  const int height = ascent + descent;
  if (width <= 0 || height <= 0) return {};
  Bitmap glyphs(dc_, width, height);
  if (!glyphs.Valid()) return {};
  ::SetBkMode(glyphs.Dc(), TRANSPARENT);
  ::SetTextColor(glyphs.Dc(), RGB(255, 255, 255));
  ::SetTextAlign(glyphs.Dc(), TA_BASELINE | TA_LEFT);
  int x = 0;
  for (int index : visualToLogical) {
    const Run& run = runs[static_cast<std::size_t>(index)];
    ::SelectObject(glyphs.Dc(), run.font);
    ::ExtTextOutW(glyphs.Dc(), x, ascent, run.level % 2 ? ETO_RTLREADING : 0, nullptr,
                  run.text.c_str(), static_cast<UINT>(run.text.size()), nullptr);
    x += run.width;
  }
  ::GdiFlush();
  const auto r = static_cast<std::uint8_t>(style.rgb >> 16);
  const auto g = static_cast<std::uint8_t>(style.rgb >> 8);
  const auto b = static_cast<std::uint8_t>(style.rgb);
  TCanvas picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int px = 0; px < width; ++px) {
      const std::uint32_t drawn = glyphs.Bits()[static_cast<std::size_t>(y) * width + px];
      const auto coverage = static_cast<std::uint8_t>(
          std::max({(drawn >> 16) & 0xFF, (drawn >> 8) & 0xFF, drawn & 0xFF}));
      if (coverage == 0) continue;
      picture.Set(px, y,
                  MakePixel(coverage, Premultiply(r, coverage), Premultiply(g, coverage),
                            Premultiply(b, coverage)));
    }
  return picture;
}

}  // namespace ui::win32
