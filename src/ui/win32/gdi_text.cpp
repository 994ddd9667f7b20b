/*
 * Turns a line of text into a picture by drawing it white with GDI and reading the result back as
 * alpha. Render picks the fonts, cuts the line into Runs that each have one script item and one
 * font, lets Shape fill in their glyphs and widths, and then draws them side by side in display
 * order. Fonts must be registered and the fallback chosen before a Render that is to use them. The
 * methods share one memory DC whose selected font changes from call to call, so each step first
 * selects the font it needs.
 */
#include "ui/win32/gdi_text.h"

#include <usp10.h>

#include <algorithm>

#include "platform/win32_path.h"
#include "ui/font_family_name.h"

namespace ui::win32 {

// One stretch of the line in one script item, one direction and one font, shaped and placed.
struct Run {
  std::wstring text;
  // Shape may change the script in here, and ScriptPlace and ScriptTextOut must get the same
  // analysis that ScriptShape used.
  SCRIPT_ANALYSIS analysis{};
  HFONT font = nullptr;
  std::vector<WORD> glyphs;
  std::vector<int> advances;
  std::vector<GOFFSET> offsets;
  int width = 0;
};

namespace {

// A top-down 32-bit DIB section selected into its own memory DC.
class Bitmap {
 public:
  Bitmap(HDC like, int width, int height) : dc_(::CreateCompatibleDC(like)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, so pixel (x, y) is at y * width + x;
    // 32-bit rows need no padding.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_) old_ = ::SelectObject(dc_, bitmap_);
  }
  ~Bitmap() {
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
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
  return ::GetGlyphIndicesW(dc, &c, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 && index != 0xFFFF;
}

// The line's script items in logical order: direction and script of each, from Uniscribe's
// bidirectional analysis. items[n].iCharPos is where item n starts; one more closes the list.
std::vector<SCRIPT_ITEM> Itemize(const std::wstring& text, bool rightToLeft) {
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};
  // Even levels read left to right and odd ones right to left, so 1 makes the whole line start
  // from the right.
  state.uBidiLevel = rightToLeft ? 1 : 0;
  // A line of n characters gives at most n items and the closing entry, so the list cannot be too
  // short.
  std::vector<SCRIPT_ITEM> items(text.size() + 2);
  int count = 0;
  if (::ScriptItemize(text.c_str(), static_cast<int>(text.size()), static_cast<int>(items.size()),
                      &control, &state, items.data(), &count) != S_OK) {
    // Without an analysis the whole line becomes one item in the form's direction: "abc" gives a
    // start at 0 and the closing entry at 3.
    items.assign(2, SCRIPT_ITEM{});
    items[0].a.fRTL = rightToLeft;
    items[0].a.s.uBidiLevel = rightToLeft ? 1 : 0;
    items[1].iCharPos = static_cast<int>(text.size());
    return items;
  }
  items.resize(static_cast<std::size_t>(count) + 1);
  return items;
}

}  // namespace

GdiTextRenderer::GdiTextRenderer() : dc_(::CreateCompatibleDC(nullptr)) {}

GdiTextRenderer::~GdiTextRenderer() {
  // The keys are the same handles that open_ owns, so only the Uniscribe caches are freed here.
  for (auto& [font, cache] : caches_) ::ScriptFreeCache(&cache);
  for (auto& [key, font] : open_) ::DeleteObject(font);
  for (HANDLE font : registered_) ::RemoveFontMemResourceEx(font);
  ::DeleteDC(dc_);
}

bool GdiTextRenderer::RegisterFont(const std::string& face, std::vector<std::uint8_t> bytes) {
  const std::string family = FontFamilyName(bytes);
  if (family.empty()) return false;
  DWORD fonts = 0;
  HANDLE handle =
      ::AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &fonts);
  if (!handle || fonts == 0) return false;
  // It draws text when GDI selects it by its family name and it maps characters to glyphs
  // (not necessarily Latin ones: the Arabic fallback has none).
  const std::wstring wide = platform::win32::Wide(family);
  HFONT font = Font(wide, 12);
  // GDI quietly selects another font when the name is unknown, so the name it reports is compared
  // with the wanted one.
  wchar_t selected[LF_FACESIZE] = {};
  ::SelectObject(dc_, font);
  const DWORD rangesSize = ::GetFontUnicodeRanges(dc_, nullptr);
  std::vector<std::uint8_t> ranges(std::max<DWORD>(rangesSize, sizeof(GLYPHSET)));
  auto* glyphSet = reinterpret_cast<GLYPHSET*>(ranges.data());
  const bool draws = font && ::GetTextFaceW(dc_, LF_FACESIZE, selected) > 0 &&
                     _wcsicmp(selected, wide.c_str()) == 0 && rangesSize > 0 &&
                     ::GetFontUnicodeRanges(dc_, glyphSet) > 0 && glyphSet->cGlyphsSupported > 0;
  if (!draws) {
    ::RemoveFontMemResourceEx(handle);
    return false;
  }
  registered_.push_back(handle);
  families_[face] = wide;
  return true;
}

bool GdiTextRenderer::UseFallback(std::vector<std::uint8_t> carried) {
  // The literal is split because a hex escape takes in the hex digits that follow it: joined, it
  // would begin with \x01fa.
  static const std::string kFallbackFace =
      "\x01"
      "fallback";
  if (!carried.empty() && RegisterFont(kFallbackFace, std::move(carried))) {
    fallback_ = families_[kFallbackFace];
    // FamilyFor takes the first entry of the map for an unknown face, and this key sorts before
    // ordinary names, so it must not stay.
    families_.erase(kFallbackFace);
    return true;
  }
  fallback_ = L"Arial";
  return true;
}

// The map is sorted by face, so an unknown face gets the first one in that order, whatever the
// order of registration.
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
  // Cuts the name to 31 characters and the terminator; RegisterFont compares the full name and so
  // refuses a longer family.
  lstrcpynW(description.lfFaceName, family.c_str(), LF_FACESIZE);
  HFONT font = ::CreateFontIndirectW(&description);
  if (font) open_[key] = font;
  return font;
}

bool GdiTextRenderer::Shape(Run& run) {
  ::SelectObject(dc_, run.font);
  SCRIPT_CACHE& cache = caches_[run.font];
  const int length = static_cast<int>(run.text.size());
  std::vector<WORD> clusters(run.text.size());
  std::vector<SCRIPT_VISATTR> attributes;
  // The second try is for a run whose script the font does not support; if that is refused too,
  // the run fails.
  for (int tries = 0; tries < 2; ++tries) {
    int capacity = length * 3 / 2 + 16, count = 0;
    run.glyphs.resize(static_cast<std::size_t>(capacity));
    attributes.resize(static_cast<std::size_t>(capacity));
    HRESULT shaped = ::ScriptShape(dc_, &cache, run.text.c_str(), length, capacity, &run.analysis,
                                   run.glyphs.data(), clusters.data(), attributes.data(), &count);
    if (shaped == USP_E_SCRIPT_NOT_IN_FONT) {
      // The font has no shaping for the script: its plain glyphs, as GDI would draw them.
      run.analysis.eScript = SCRIPT_UNDEFINED;
      continue;
    }
    if (shaped != S_OK) return false;
    run.glyphs.resize(static_cast<std::size_t>(count));
    run.advances.resize(static_cast<std::size_t>(count));
    run.offsets.resize(static_cast<std::size_t>(count));
    ABC abc{};
    if (::ScriptPlace(dc_, &cache, run.glyphs.data(), count, attributes.data(), &run.analysis,
                      run.advances.data(), run.offsets.data(), &abc) != S_OK)
      return false;
    // The three parts add up to the run's advance, and A and C can be negative: -1 + 40 + 1 gives
    // 40. The cast keeps the unsigned B from making the sum unsigned.
    run.width = abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
    return true;
  }
  return false;
}

TCanvas GdiTextRenderer::Render(const TextStyle& style, const std::string& text) {
  const std::wstring line = platform::win32::Wide(text);
  if (line.empty()) return {};
  HFONT primary = Font(FamilyFor(style.face), style.pixelHeight);
  HFONT fallback = fallback_.empty() ? nullptr : Font(fallback_, style.pixelHeight);
  if (!primary) return {};
  // Each item split where the font changes: each character from the label's font where it has
  // the glyph, else from the fallback; a space stays with the run it is in, so that Arabic
  // words keep their joining.
  const std::vector<SCRIPT_ITEM> items = Itemize(line, style.rightToLeft);
  std::vector<Run> runs;
  for (std::size_t item = 0; item + 1 < items.size(); ++item) {
    const auto first = static_cast<std::size_t>(items[item].iCharPos);
    const auto end = static_cast<std::size_t>(items[item + 1].iCharPos);
    for (std::size_t i = first; i < end; ++i) {
      const wchar_t c = line[i];
      HFONT font = primary;
      // A space that opens an item is looked up like other characters, since the last run belongs
      // to the item before or does not exist.
      if (c == L' ' && i > first)
        font = runs.back().font;
      else if (!HasGlyph(dc_, primary, c) && fallback && HasGlyph(dc_, fallback, c))
        font = fallback;
      // Fonts P P F space F within one item give two runs, of two and three characters. A new item
      // starts a run even in the same font, because its analysis is its own.
      if (i == first || runs.back().font != font) {
        runs.push_back({});
        runs.back().analysis = items[item].a;
        runs.back().font = font;
      }
      runs.back().text.push_back(c);
    }
  }
  int ascent = 0, descent = 0, width = 0;
  for (Run& run : runs) {
    if (!Shape(run)) return {};
    ::SelectObject(dc_, run.font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc_, &metrics);
    // Ascent and descent are taken separately so that the runs share a baseline: 12 + 3 and 10 + 5
    // give a height of 17.
    ascent = std::max(ascent, static_cast<int>(metrics.tmAscent));
    descent = std::max(descent, static_cast<int>(metrics.tmDescent));
    width += run.width;
  }
  // Display order of the runs from their levels.
  std::vector<BYTE> levels;
  for (const Run& run : runs) levels.push_back(static_cast<BYTE>(run.analysis.s.uBidiLevel));
  std::vector<int> visualToLogical(runs.size());
  // Levels 0, 1, 1, 0 give the order 0, 2, 1, 3; when the call fails the runs stay in logical
  // order.
  if (::ScriptLayout(static_cast<int>(runs.size()), levels.data(), visualToLogical.data(),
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
    Run& run = runs[static_cast<std::size_t>(index)];
    ::SelectObject(glyphs.Dc(), run.font);
    (void)::ScriptTextOut(glyphs.Dc(), &caches_[run.font], x, ascent, 0, nullptr, &run.analysis,
                          nullptr, 0, run.glyphs.data(), static_cast<int>(run.glyphs.size()),
                          run.advances.data(), nullptr, run.offsets.data());
    x += run.width;
  }
  ::GdiFlush();
  const auto r = static_cast<std::uint8_t>(style.rgb >> 16);
  const auto g = static_cast<std::uint8_t>(style.rgb >> 8);
  const auto b = static_cast<std::uint8_t>(style.rgb);
  TCanvas picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int px = 0; px < width; ++px) {
      // GDI batches its drawing, hence the GdiFlush before these bits are read.
      const std::uint32_t drawn = glyphs.Bits()[static_cast<std::size_t>(y) * width + px];
      const auto coverage = static_cast<std::uint8_t>(
          std::max({(drawn >> 16) & 0xFF, (drawn >> 8) & 0xFF, drawn & 0xFF}));
      if (coverage == 0) continue;
      // The canvas is premultiplied: at coverage 128 a red of 255 is stored as about 128.
      picture.Set(px, y,
                  MakePixel(coverage, Premultiply(r, coverage), Premultiply(g, coverage),
                            Premultiply(b, coverage)));
    }
  return picture;
}

}  // namespace ui::win32
