/*
 * Renders one line of possibly mixed-direction text into a premultiplied canvas. RegisterFont and
 * LoadFallback fill faces_ with font file bytes; Font opens them at a requested size and caches
 * the handles in open_. Render decodes the text, finds an embedding level for each character, cuts
 * the line into runs, draws each run, then reorders them and joins them on a common baseline. Open
 * fonts read directly from the bytes in faces_, so those bytes must stay in place while a font
 * made from them is open.
 */
#include "ui/sdl/sdl_text.h"

#include <fribidi.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>

namespace ui::sdl {
namespace {

// The leading control character keeps this key apart from ordinary face names. The literal is
// split because a hex escape takes every hex digit that follows: unsplit, it would swallow the
// "fa" too.
constexpr const char* kFallbackFace =
    "\x01"
    "fallback";

// A stretch of characters in logical order; an odd level means right to left. The picture and
// ascent are filled in when the run is drawn, and the font is borrowed from open_.
struct Run {
  std::u32string text;
  int level = 0;
  TCanvas picture;
  int ascent = 0;
  TTF_Font* font = nullptr;
};

std::string Utf8(const std::u32string& text) {
  // UTF-8 needs at most 4 bytes per character, and FriBidi adds a terminating zero: 3 characters
  // reserve 13 bytes, trimmed afterwards to the length returned.
  std::string out(text.size() * 4 + 1, '\0');
  const FriBidiStrIndex n = fribidi_unicode_to_charset(
      FRIBIDI_CHAR_SET_UTF8, reinterpret_cast<const FriBidiChar*>(text.data()),
      static_cast<FriBidiStrIndex>(text.size()), out.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The caller keeps ownership of the surface passed in; only the converted copy is freed here.
TCanvas FromSurface(SDL_Surface* surface) {
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
  TCanvas canvas(argb->w, argb->h);
  for (int y = 0; y < argb->h; ++y) {
    // The pitch is in bytes and may include padding, so the row address is computed on a byte
    // pointer.
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(argb->pixels) + std::ptrdiff_t{y} * argb->pitch);
    for (int x = 0; x < argb->w; ++x) {
      const Pixel p = row[x];
      const std::uint8_t a = AlphaOf(p);
      canvas.Set(x, y,
                 MakePixel(a, Premultiply(RedOf(p), a), Premultiply(GreenOf(p), a),
                           Premultiply(BlueOf(p), a)));
    }
  }
  SDL_FreeSurface(argb);
  return canvas;
}

}  // namespace

std::vector<std::string> DefaultFallbackFonts() {
  return {"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
          "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
}

SdlTextRenderer::SdlTextRenderer() {
  if (!TTF_WasInit()) TTF_Init();
}

SdlTextRenderer::~SdlTextRenderer() {
  // Runs before the members are destroyed, so the font bytes still exist while the fonts close.
  for (auto& [key, font] : open_) TTF_CloseFont(font);
}

// Opens the font and draws a sample before keeping it; on failure faces_ is left unchanged.
bool SdlTextRenderer::RegisterFont(const std::string& face, std::vector<std::uint8_t> bytes) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  // The 1 hands the stream over to SDL_ttf, which frees it even when opening fails.
  TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, 12) : nullptr;
  if (!font) return false;
  SDL_Surface* sample = TTF_RenderUTF8_Blended(font, "Aa", SDL_Color{0, 0, 0, 255});
  const bool draws = sample && sample->w > 0 && sample->h > 0;
  SDL_FreeSurface(sample);
  TTF_CloseFont(font);
  if (draws) faces_[face] = std::move(bytes);
  return draws;
}

bool SdlTextRenderer::LoadFallback(const std::vector<std::string>& candidates,
                                   std::vector<std::uint8_t> carried) {
  // A carried font that fails the trial drawing falls through to the files.
  if (!carried.empty() && RegisterFont(kFallbackFace, std::move(carried))) return true;
  for (const std::string& path : candidates) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    faces_[kFallbackFace].assign(std::istreambuf_iterator<char>(in), {});
    return true;
  }
  return false;
}

TTF_Font* SdlTextRenderer::Font(const std::string& face, int size) {
  const auto key = std::make_pair(face, size);
  // The key is the requested face, even when a substitute serves it, so a face registered after
  // its first use keeps the substitute at that size. Failures are not cached and are tried again.
  if (auto it = open_.find(key); it != open_.end()) return it->second;
  // A face the program does not carry takes the program's first font (a metric-compatible
  // substitute, as fontconfig would pick), then the fallback.
  auto bytes = faces_.find(face);
  // The map is sorted, so the first font is the first by name, not by registration.
  for (auto it = faces_.begin(); bytes == faces_.end() && it != faces_.end(); ++it)
    if (it->first != kFallbackFace) bytes = it;
  if (bytes == faces_.end()) bytes = faces_.find(kFallbackFace);
  if (bytes == faces_.end()) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes->second.data(), static_cast<int>(bytes->second.size()));
  TTF_Font* font = TTF_OpenFontRW(rw, 1, size);
  if (font) open_[key] = font;
  return font;
}

TCanvas SdlTextRenderer::Render(const TextStyle& style, const std::string& text) {
  // Logical text and its embedding levels.
  std::u32string logical(text.size(), U'\0');
  // One slot per byte is enough, since UTF-8 text never has more characters than bytes.
  const FriBidiStrIndex length = fribidi_charset_to_unicode(
      FRIBIDI_CHAR_SET_UTF8, text.data(), static_cast<FriBidiStrIndex>(text.size()),
      reinterpret_cast<FriBidiChar*>(logical.data()));
  logical.resize(static_cast<std::size_t>(length));
  if (logical.empty()) return {};
  std::vector<FriBidiCharType> types(logical.size());
  std::vector<FriBidiBracketType> brackets(logical.size());
  std::vector<FriBidiLevel> levels(logical.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(logical.data());
  // The order matters: bracket types need the character types, and the levels need both.
  fribidi_get_bidi_types(chars, length, types.data());
  fribidi_get_bracket_types(chars, length, types.data(), brackets.data());
  // The base direction comes from the style, not from the text. With a left-to-right base, Latin
  // letters get level 0 and Arabic ones level 1.
  FriBidiParType direction = style.rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                           levels.data()))
    std::fill(levels.begin(), levels.end(), FriBidiLevel{0});

  TTF_Font* primary = Font(style.face, style.pixelHeight);
  TTF_Font* fallback = Font(kFallbackFace, style.pixelHeight);
  if (!primary) return {};
  // Each character from the label's font where it has the glyph, else from the fallback:
  // a run is a stretch of one level and one font. Spaces and other neutrals stay with the
  // run they are in, so that Arabic words keep their joining.
  const auto fontFor = [&](char32_t c, TTF_Font* current) {
    if (c == U' ' && current) return current;
    if (TTF_GlyphIsProvided32(primary, c)) return primary;
    // A character that neither font has stays with the primary font, which draws its missing-glyph
    // mark.
    return fallback && TTF_GlyphIsProvided32(fallback, c) ? fallback : primary;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < logical.size(); ++i) {
    TTF_Font* font = fontFor(logical[i], runs.empty() ? nullptr : runs.back().font);
    if (runs.empty() || runs.back().level != levels[i] || runs.back().font != font)
      runs.push_back({{}, levels[i], {}, 0, font});
    runs.back().text.push_back(logical[i]);
  }

  // The casts keep the low 8 bits, so 0x336699 splits into 0x33, 0x66 and 0x99.
  const SDL_Color colour{static_cast<Uint8>(style.rgb >> 16), static_cast<Uint8>(style.rgb >> 8),
                         static_cast<Uint8>(style.rgb), 255};
  int ascent = 0, descent = 0, width = 0;
  for (Run& run : runs) {
    TTF_Font* font = run.font;
    const bool rtl = run.level % 2 == 1;
    // Fonts are cached and shared between runs and calls, so direction and script are set anew for
    // each run; otherwise the previous run's settings would remain.
    TTF_SetFontDirection(font, rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(font, rtl ? "Arab" : "Latn");
    const std::string utf8 = Utf8(run.text);
    // A run that fails to draw keeps an empty picture and takes no width, while the rest of the
    // line still appears.
    if (SDL_Surface* s = TTF_RenderUTF8_Blended(font, utf8.c_str(), colour)) {
      run.picture = FromSurface(s);
      SDL_FreeSurface(s);
    }
    run.ascent = TTF_FontAscent(font);
    ascent = std::max(ascent, run.ascent);
    // What lies below the baseline: a picture 20 high with ascent 15 contributes 5.
    descent = std::max(descent, run.picture.Height() - run.ascent);
    width += run.picture.Width();
  }
  // Display order of the runs: reverse every stretch at level ≥ k, from the highest level down
  // to the lowest odd one.
  int highest = 0, lowestOdd = 255;
  for (const Run& run : runs) {
    highest = std::max(highest, run.level);
    if (run.level % 2) lowestOdd = std::min(lowestOdd, run.level);
  }
  // Runs A, B, C, D at levels 0, 1, 2, 1: k = 2 reverses C alone, then k = 1 reverses B to D,
  // giving A, D, C, B. Only whole runs move; the characters inside a right-to-left run were
  // already ordered when it was drawn.
  for (int k = highest; k >= lowestOdd && k > 0; --k)
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < k) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= k) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                   runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  TCanvas line(width, ascent + descent);
  int x = 0;
  for (const Run& run : runs) {
    // Lowers runs with a smaller ascent so the baselines meet: line ascent 15 and run ascent 12
    // give y = 3.
    line.Copy(run.picture, x, ascent - run.ascent);
    x += run.picture.Width();
  }
  return line;
}

}  // namespace ui::sdl
