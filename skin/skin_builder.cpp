// skin-builder: draws the default skin and writes it as numbered pictures for the image pack
// (-1 backdrop, 50–57 and 150–157 the Cancel, Full check and Start buttons of both languages)
// and as the main window's form data with the pictures stored in it.
//
//   skin-builder OUT_FOLDER FORM_FILE LATIN_FONT ARABIC_FONT ICON_FILE
//
// ICON_FILE gets the launcher icon (PNG, 256 px) that the program carries for the desktop.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "resources/form_data.h"
#include "resources/main_form.h"
#include "ui/painter.h"
#include "ui/sdl/sdl_text.h"

namespace {

using skin::Colour;
using skin::Hex;
using skin::Mix;
using skin::Painter;
using skin::Smooth;
constexpr float kPi = 3.14159265f;

// Panel of the backdrop, inside its soft shadow.
constexpr float kL = 40, kT = 40, kR = 820, kB = 560, kRadius = 18, kFooter = 440;
const Colour kGold = Hex(0xd9a441), kParchment = Hex(0xccc3a8), kLavender = Hex(0xa2a2ab);

// Gives the same pseudo-random number from 0 to 1 for the same input, so the pixels of one star
// cell agree and each run draws the same sky. Taking floor rather than truncating keeps the result
// from going negative when the sine does.
float Hash(float x, float y) {
  const float s = std::sin(x * 12.9898f + y * 78.233f) * 43758.5453f;
  return s - std::floor(s);
}

// Ridge heights of the three mountain ranges, in pixels from the top.
float Ridge(int layer, float x) {
  // The three sine weights add up to 1, so a ridge strays from its base by at most its amplitude:
  // layer 0 stays between 230 and 370, layer 2 between 360 and 430. That keeps the ridges above
  // the footer at 440. Nearer layers have lower bases and shorter waves.
  const float base[] = {300, 345, 395};
  const float amp[] = {70, 55, 35};
  const float f = 0.006f + layer * 0.004f;
  return base[layer] - amp[layer] * (0.55f * std::sin(x * f + layer * 1.7f) +
                                     0.3f * std::sin(x * f * 2.3f + layer) +
                                     0.15f * std::sin(x * f * 5.1f + 2 * layer));
}

// The gold diamond of the skin, centred on (ex, ey); at scale 1 it is 80 px wide.
void Emblem(Painter& p, float ex, float ey, float scale) {
  // Shapes here are distances, negative inside and positive outside. Weighting the height by 0.8
  // makes the diamond taller than wide: at scale 1 a half of 40 reaches 40 px sideways and 40 /
  // 0.8 = 50 px up and down.
  const auto diamond = [=](float x, float y, float half) {
    return std::abs(x - ex) + std::abs(y - ey) * 0.8f - half * scale;
  };
  // Three shapes stacked from large to small: the gold body, a dark diamond that leaves a gold
  // frame, and a dot. The gradient runs along y plus half of x, so the light seems to come from
  // the upper left.
  p.Fill([&](float x, float y) { return diamond(x, y, 40); },
         [&](float x, float y) {
           return Mix(Hex(0xf2cf7a), Hex(0x8c5f1c),
                      Smooth(ey - 40 * scale, ey + 45 * scale, y + (x - ex) * 0.5f));
         });
  p.Fill([&](float x, float y) { return diamond(x, y, 22); },
         [](float, float) { return Hex(0x1a1c2c); });
  p.Fill([&](float x, float y) { return skin::Circle(x, y, ex, ey, 6 * scale); },
         [](float, float) { return Hex(0xf2cf7a); });
}

platform::PngImage Backdrop() {
  Painter p(860, 600);
  // Shadow: soft and slightly below the panel; below half opacity everywhere, so that the
  // window's shape without a compositor leaves it out instead of showing it black.
  p.Wash([](float x, float y) {
    // The shadow's shape is the panel moved down 6 px, fading to nothing 34 px outside it. At the
    // bottom that is 560 + 6 + 34 = 600, just the height of the picture, so the fade isn't cut off
    // there.
    const float d = skin::RoundRect(x, y, kL, kT + 6, kR, kB + 6, kRadius);
    return Colour{0, 0, 0, 0.45f * (1 - Smooth(-4, 34, d))};
  });
  const auto panel = [](float x, float y) {
    return skin::RoundRect(x, y, kL, kT, kR, kB, kRadius);
  };
  // Sky: deep night blue to a dusky violet near the horizon.
  p.Fill(panel,
         [](float, float y) { return Mix(Hex(0x0c1124), Hex(0x2a2440), Smooth(kT, 400, y)); });
  // Stars.
  p.Fill(panel, [](float x, float y) {
    // The sky is split into cells of 7 px, each with at most one star at its centre. Only hashes
    // above 0.965 give a star, and the excess sets its brightness: 0.9825 gives 0.5. The radius of
    // 1.6 px stays well within the cell, so no star is cut at a cell border.
    const float cx = std::floor(x / 7), cy = std::floor(y / 7);
    const float h = Hash(cx, cy);
    const float twinkle = h > 0.965f && y < 330 ? (h - 0.965f) / 0.035f : 0;
    const float d = std::hypot(x - (cx * 7 + 3.5f), y - (cy * 7 + 3.5f));
    return Colour{0.9f, 0.9f, 1, twinkle * (1 - Smooth(0, 1.6f, d)) * (1 - Smooth(200, 330, y))};
  });
  // Moon and its halo.
  p.Wash([&](float x, float y) {
    const float d = std::hypot(x - 610, y - 150);
    // A wash has no shape to bound it, so the comparison, worth 0 or 1, clips the halo to the
    // panel.
    return Colour{0.95f, 0.85f, 0.6f, 0.28f * std::exp(-d / 60) * (panel(x, y) < 0)};
  });
  p.Fill([](float x, float y) { return skin::Circle(x, y, 610, 150, 30); },
         [](float x, float y) {
           return Mix(Hex(0xf6e7c0), Hex(0xd8c08a), Smooth(120, 180, y + (x - 610) * 0.4f));
         });
  // Mountain ranges, far to near, with mist between them.
  const Colour range[] = {Hex(0x2b2f4f), Hex(0x1b1e35), Hex(0x10121f)};
  // The larger of two distances is their intersection: here the panel and all that lies below the
  // ridge. Each nearer range paints over the foot of the one behind it, so the layers must run
  // from 0 to 2.
  for (int layer = 0; layer < 3; ++layer) {
    p.Fill([&](float x, float y) { return std::max(panel(x, y), Ridge(layer, x) - y); },
           [&](float, float y) {
             // The tint starts from the ridge height at the middle column, x = 430, rather than at
             // each pixel's own column. This keeps the shading level across the range instead of
             // following its peaks.
             return Mix(range[layer], Hex(0x0d0f18), Smooth(Ridge(layer, 430) - 40, 470, y) * 0.6f);
           });
    // The mist is densest 12 px below the ridge line, where `above` is -12, and thins out both
    // ways. It is washed on before the next range is drawn, so that range hides its lower part.
    p.Wash([&](float x, float y) {
      const float above = Ridge(layer, x) - y;
      return Colour{0.55f, 0.5f, 0.7f,
                    0.10f * std::exp(-std::abs(above + 12) / 18) * (panel(x, y) < 0)};
    });
  }
  // Emblem: a gold diamond in a ring above the ranges.
  const float ex = 430, ey = 190;
  // Taking the absolute value of a distance and subtracting 2.2 turns the circle into a ring 4.4
  // px wide. Its inner edge lies at 51.8 px, just clear of the emblem's tips at 50 px.
  p.Fill([&](float x, float y) { return std::abs(skin::Circle(x, y, ex, ey, 54)) - 2.2f; },
         [](float, float) { return Hex(0xd9a441, 0.85f); });
  Emblem(p, ex, ey, 1);
  // Footer band, a gold hairline on its top edge.
  p.Fill([&](float x, float y) { return std::max(panel(x, y), kFooter - y); },
         [](float, float y) {
           return Mix(Hex(0x111320, 0.96f), Hex(0x090a10), Smooth(kFooter, kB, y));
         });
  p.Fill([&](float x, float y) { return std::max(panel(x, y), std::abs(y - kFooter) - 0.5f); },
         [](float x, float) {
           return Hex(0xd9a441, 0.7f * (1 - Smooth(200, 380, std::abs(x - 430))));
         });
  // Socket of the Start button and insets for the bars.
  p.Wash([](float x, float y) {
    // The radius of 47 is 3 px more than that of the disc in StartFrame, which leaves a dark edge
    // around the button. The centre has to match the place of the button on the form.
    const float d = skin::Circle(x, y, 765.5f, 498, 47);
    return Colour{0, 0, 0, 0.6f * (1 - Smooth(-6, 10, d))};
  });
  p.Fill([](float x, float y) { return skin::RoundRect(x, y, 68, 484, 588, 510, 6); },
         [](float, float) { return Hex(0x05060a, 0.7f); });
  // Rim of the panel.
  p.Fill([&](float x, float y) { return std::abs(panel(x, y) + 0.5f) - 0.5f; },
         [](float, float y) {
           return Colour{1, 0.9f, 0.7f, 0.18f * (1 - Smooth(kT, kB, y)) + 0.05f};
         });
  // The order of the fills above is the stacking order: the footer covers the feet of the
  // mountains, and the rim comes last so that nothing paints over it.
  return p.Picture();
}

// The launcher icon, 256 px: the backdrop's night, moon, ranges and emblem on a rounded tile
// with a gold rim, readable down to the 48 px a desktop shows.
platform::PngImage LauncherIcon() {
  constexpr float kSize = 256, kMargin = 8, kTileRadius = 44;
  Painter p(static_cast<int>(kSize), static_cast<int>(kSize));
  // The tile bounds the sky, the ranges and the rim, so the corners outside it stay unpainted.
  const auto tile = [](float x, float y) {
    return skin::RoundRect(x, y, kMargin, kMargin, kSize - kMargin, kSize - kMargin, kTileRadius);
  };
  p.Fill(tile, [](float, float y) { return Mix(Hex(0x0c1124), Hex(0x2a2440), Smooth(0, 190, y)); });
  p.Fill([](float x, float y) { return skin::Circle(x, y, 186, 70, 18); },
         [](float x, float y) {
           return Mix(Hex(0xf6e7c0), Hex(0xd8c08a), Smooth(52, 88, y + (x - 186) * 0.4f));
         });
  // The backdrop's ranges, taken across its width and lifted into the tile.
  const Colour range[] = {Hex(0x2b2f4f), Hex(0x1b1e35), Hex(0x10121f)};
  for (int layer = 0; layer < 3; ++layer)
    p.Fill(
        [&](float x, float y) {
          // Multiplying x by 860 / 256 squeezes the full width of the backdrop into the icon.
          // Heights are moved and shrunk: a ridge at 300 lands at 40 + 100 * 0.8 = 120, and the
          // lowest possible one, 430, at 224, still inside the tile.
          return std::max(tile(x, y), 40 + (Ridge(layer, x * 860 / kSize) - 200) * 0.8f - y);
        },
        [&](float, float) { return range[layer]; });
  Emblem(p, kSize / 2, 112, 1.15f);
  // The band covers distances from -6 to 0, so the 6 px rim lies wholly inside the tile. Drawn
  // last, it hides the cut ends of the ranges.
  p.Fill([&](float x, float y) { return std::abs(tile(x, y) + 3) - 3; },
         [](float, float) { return kGold; });
  return p.Picture();
}

// A small round icon button: `glyph` distance, in the look of state 0 up, 1 over, 2 down,
// 3 disabled.
platform::PngImage IconButton(int w, int h, int state,
                              const std::function<float(float, float)>& glyph) {
  // The glyph gets pixel coordinates of this picture, not scaled ones, so each glyph fits only the
  // size it was drawn for. `state` indexes `ink` directly and must be 0 to 3.
  Painter p(w, h);
  const Colour ink[] = {kParchment, Hex(0xf2cf7a), kGold, Hex(0x5a5a64)};
  const float r = std::min(w, h) / 2.f;
  p.Fill([&](float x, float y) { return skin::Circle(x, y, w / 2.f, h / 2.f, r - 0.2f); },
         [&](float, float) { return Hex(state == 1 ? 0x2a2640 : 0x151828, 0.9f); });
  p.Fill(glyph, [&](float, float) { return ink[state]; });
  return p.Picture();
}

// Holds the one renderer that all labels share. Render asks for the font by the name "Caladea", so
// main has to register a font under that name before the first label is drawn.
struct TextKit {
  ui::sdl::SdlTextRenderer renderer;
  ui::TCanvas Render(const std::string& text, int size, unsigned rgb) {
    return renderer.Render({"Caladea", size, rgb}, text);
  }
};

// Cancel and Full check: a rounded gold-edged plate with a label; state 0 up, 1 over, 2 disabled.
platform::PngImage Plate(TextKit& kit, const std::string& label, int state) {
  // State 2 means disabled here, whereas for IconButton 2 is down and 3 is disabled. The colour
  // tables have three entries, so `state` must not go beyond 2.
  Painter p(98, 26);
  const auto shape = [](float x, float y) {
    return skin::RoundRect(x, y, 0.5f, 0.5f, 97.5f, 25.5f, 6);
  };
  const Colour top[] = {Hex(0x2c2a3e), Hex(0x3d3852), Hex(0x1c1c24)};
  const Colour bottom[] = {Hex(0x171622), Hex(0x221f33), Hex(0x141419)};
  p.Fill(shape, [&](float, float y) {
    return Mix(top[state], Mix(bottom[state], Hex(0x100f18), 0.5f), Smooth(0, 26, y));
  });
  // The edge lies between distances -1.2 and 0, inside the plate, so it doesn't widen the shape.
  p.Fill([&](float x, float y) { return std::abs(shape(x, y) + 0.6f) - 0.6f; },
         [&](float, float) {
           return state == 2 ? Hex(0x4a4a52) : Mix(kGold, Hex(0xf2cf7a), state == 1 ? 1.f : 0.f);
         });
  const unsigned ink = state == 2 ? 0x6a6a72 : state == 1 ? 0xf4e6c4 : 0xccc3a8;
  const ui::TCanvas text = kit.Render(label, 13, ink);
  // Half of what the text leaves free goes on each side. Dividing by a float keeps half pixels, so
  // an odd remainder isn't rounded to one side.
  p.Text(text, (98 - text.Width()) / 2.f, (26 - text.Height()) / 2.f);
  return p.Picture();
}

// The round Start button at glow phase t (0..1); `over` brighter; `disabled` grey.
platform::PngImage StartFrame(TextKit& kit, const std::string& label, float t, bool over,
                              bool disabled) {
  Painter p(93, 94);
  const float cx = 46.5f, cy = 47;
  // The cosine makes the glow rise from 0 at t = 0 to 1 at t = 0.5 and fall back to 0 at t = 1, so
  // the animation loops without a jump. A disabled button ignores both t and `over`.
  const float pulse = 0.5f - 0.5f * std::cos(2 * kPi * t);
  p.Fill([&](float x, float y) { return skin::Circle(x, y, cx, cy, 44); },
         [&](float x, float y) {
           if (disabled) return Mix(Hex(0x5a5a60), Hex(0x2a2a30), Smooth(0, 94, y));
           return Mix(Hex(0xf5d27a), Hex(0x7a4e12), Smooth(10, 90, y + (x - cx) * 0.3f));
         });
  // The inner disc of radius 38 on the gold one of radius 44 leaves a gold ring 6 px wide.
  p.Fill([&](float x, float y) { return skin::Circle(x, y, cx, cy, 38); },
         [&](float, float y) {
           if (disabled) return Mix(Hex(0x26262c), Hex(0x18181c), Smooth(0, 94, y));
           return Mix(Hex(over ? 0x3a2c20 : 0x2a2030), Hex(0x120e16), Smooth(10, 90, y));
         });
  if (!disabled) {
    // Inner glow that pulses.
    p.Fill([&](float x, float y) { return skin::Circle(x, y, cx, cy, 38); },
           [&](float x, float y) {
             const float d = std::hypot(x - cx, y - cy);
             // The glow goes from 0.35 to 0.75 over one cycle, or from 0.55 to 0.95 with the
             // pointer over the button. It is nil within 14 px of the centre, which keeps the
             // label readable, and strongest at the ring. It stays inside the outer disc, so the
             // frames differ in colour but not in outline, which Strip relies on.
             const float strength = (over ? 0.55f : 0.35f) + 0.4f * pulse;
             return Colour{1, 0.72f, 0.3f, strength * Smooth(14, 38, d)};
           });
    // Highlight on the upper rim.
    p.Fill([&](float x, float y) { return std::abs(skin::Circle(x, y, cx, cy, 41)) - 1.2f; },
           [&](float, float y) {
             return Colour{1, 0.95f, 0.8f, 0.5f * (1 - Smooth(5, 60, y))};
           });
  }
  const unsigned ink = disabled ? 0x707078 : over ? 0xfff0c8 : 0xf2dca8;
  const ui::TCanvas text = kit.Render(label, 19, ink);
  p.Text(text, cx - text.Width() / 2.f, cy - text.Height() / 2.f);
  return p.Picture();
}

// Frames as a strip: band 0 the first frame, band i frame i XOR frame i − 1 in colour.
platform::PngImage Strip(const std::vector<platform::PngImage>& frames) {
  // There must be at least one frame, and all must have the size of the first. For the Start
  // button 60 frames of 94 rows give a strip 5640 px high.
  const std::uint32_t w = frames[0].Width(), h = frames[0].Height();
  platform::PngImage strip(w, h * static_cast<std::uint32_t>(frames.size()));
  strip.CreateAlpha();
  // A reader rebuilds frame i by XORing bands 0 to i in turn. If a byte is 0xF0 in frame 0 and
  // 0xF3 in frame 1, band 1 holds 0x03, and 0xF0 XOR 0x03 gives 0xF3 again. Bytes that don't
  // change become 0, and such long runs compress well in a PNG.
  for (std::uint32_t i = 0; i < frames.size(); ++i)
    for (std::uint32_t y = 0; y < h; ++y) {
      auto out = strip.Scanline(i * h + y);
      const auto now = frames[i].Scanline(y);
      for (std::uint32_t b = 0; b < 3 * w; ++b)
        out[b] = i == 0 ? now[b] : static_cast<std::uint8_t>(now[b] ^ frames[i - 1].Scanline(y)[b]);
      // Alpha isn't XORed: each band carries a plain copy of the first frame's alpha. Frames whose
      // outlines differed would therefore lose their own transparency.
      const auto alpha = frames[0].AlphaScanline(y);
      std::copy(alpha.begin(), alpha.end(), strip.AlphaScanline(i * h + y).begin());
    }
  return strip;
}

platform::PngImage BarTrack() {
  // A distance of -1 everywhere counts as inside, so the first fill covers the whole picture. The
  // second one paints just the last row, from y = 7 to 8.
  Painter p(512, 8);
  p.Fill([](float, float) { return -1.f; },
         [](float, float y) { return Mix(Hex(0x030305), Hex(0x14151d), Smooth(0, 8, y)); });
  p.Fill([](float, float y) { return std::abs(y - 7.5f) - 0.5f; },
         [](float, float) { return Hex(0x2a2b36); });
  return p.Picture();
}

platform::PngImage BarFill() {
  Painter p(512, 8);
  p.Fill([](float, float) { return -1.f; },
         [](float x, float y) {
           const Colour c = Mix(Hex(0xf7d585), Hex(0xa8701c), Smooth(0, 8, y));
           // The sine repeats about every 126 px, which gives the gold roughly four faint waves
           // over the width of 512 px.
           return Mix(c, Hex(0xffd27a), 0.15f * std::sin(x * 0.05f));
         });
  p.Fill([](float, float y) { return std::abs(y - 1.5f) - 0.5f; },
         [](float, float) {
           return Colour{1, 0.96f, 0.85f, 0.5f};
         });
  return p.Picture();
}

platform::PngImage Peak() {
  Painter p(9, 8);
  p.Wash([](float x, float y) {
    // Weighting x by 0.9 and y by 1.1 makes the spot wider than high. Its alpha reaches 0 at a
    // distance of 4.62, about 5.1 px sideways and 4.2 px up and down, and the clamp keeps the
    // middle from exceeding 1.
    const float d = std::hypot((x - 4.5f) * 0.9f, (y - 4) * 1.1f);
    return Colour{1, 0.97f, 0.85f, std::clamp(1.1f - d / 4.2f, 0.f, 1.f)};
  });
  return p.Picture();
}

// Replaces a file that is already there. The folder must exist, since the stream creates only the
// file. Binary mode keeps Windows from changing line feed bytes inside the PNG.
void Save(const platform::PngImage& image, const std::string& path) {
  const auto bytes = image.SaveToMemory();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

resources::FormBinary Png(const platform::PngImage& image) {
  return image.SaveToMemory();
}

// Calls `look` with the states of IconButton: 0 up, 1 over, 2 down, 3 disabled. "Picture" starts
// out equal to the up look. Only direct children of the form are searched, and a name that isn't
// among them changes nothing.
void StoreButton(resources::FormObject& form, const char* name,
                 const std::function<platform::PngImage(int)>& look) {
  for (auto& child : form.children)
    if (child.name == name) {
      child.Set("OverPict", Png(look(1))).Set("DownPict", Png(look(2)));
      child.Set("UpPict", Png(look(0))).Set("DisPict", Png(look(3))).Set("Picture", Png(look(0)));
    }
}

// Reads up to the end of the stream, which the empty second iterator stands for. A file that can't
// be opened gives an empty result.
std::vector<std::uint8_t> ReadFont(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  // The count includes the program's own name, so five arguments make 6. Wrong usage exits with 2,
  // an unusable font with 1.
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: skin-builder OUT_FOLDER FORM_FILE LATIN_FONT ARABIC_FONT ICON_FILE\n");
    return 2;
  }
  const std::string out = argv[1];
  TextKit kit;
  if (!kit.renderer.RegisterFont("Caladea", ReadFont(argv[3]))) {
    std::fprintf(stderr, "skin-builder: %s is not a font that draws text\n", argv[3]);
    return 1;
  }
  // Both fonts must be in place before the loop below, because its labels are drawn into the
  // pictures, those of the second language in Arabic script.
  kit.renderer.LoadFallback({argv[4]});

  Save(Backdrop(), out + "/-1.png");
  Save(LauncherIcon(), argv[5]);
  struct Language {
    int base;
    std::string cancel, check, start;
  };
  // `base` is added to each picture number: Cancel's up look is 50 in the first language and 150
  // in the second.
  const Language languages[] = {{0, "Cancel", "Full check", "PLAY"},
                                {100, "إلغاء", "فحص كامل", "ابدأ"}};
  for (const Language& l : languages) {
    const std::string b = out + "/";
    // The numbers don't follow the states: Cancel has only up and over, 50 and 51, while Full
    // check puts disabled first, at 52, then up at 53 and over at 54.
    Save(Plate(kit, l.cancel, 0), b + std::to_string(l.base + 50) + ".png");
    Save(Plate(kit, l.cancel, 1), b + std::to_string(l.base + 51) + ".png");
    Save(Plate(kit, l.check, 2), b + std::to_string(l.base + 52) + ".png");
    Save(Plate(kit, l.check, 0), b + std::to_string(l.base + 53) + ".png");
    Save(Plate(kit, l.check, 1), b + std::to_string(l.base + 54) + ".png");
    Save(StartFrame(kit, l.start, 0, false, true), b + std::to_string(l.base + 55) + ".png");
    // Strip 56 is the normal look and 57 the one with the pointer over it. The phase runs from 0
    // to 59/60; a frame at 1 would repeat frame 0 and make the loop stall.
    for (int over = 0; over < 2; ++over) {
      std::vector<platform::PngImage> frames;
      for (int i = 0; i < 60; ++i)
        frames.push_back(StartFrame(kit, l.start, i / 60.f, over == 1, false));
      Save(Strip(frames), b + std::to_string(l.base + 56 + over) + ".png");
    }
  }

  resources::FormObject form = resources::MainFormLayout();
  // The smaller of two distances joins the shapes. Subtracting 0.9 gives the bare segments a
  // stroke 1.8 px wide.
  const auto cross = [](float x, float y) {
    return std::min(skin::Segment(x, y, 4.5f, 4.5f, 10.5f, 10.5f),
                    skin::Segment(x, y, 10.5f, 4.5f, 4.5f, 10.5f)) -
           0.9f;
  };
  const auto dash = [](float x, float y) {
    return skin::Segment(x, y, 4.5f, 9.5f, 10.5f, 9.5f) - 0.9f;
  };
  const auto globe = [](float x, float y) {
    const float ring = std::abs(skin::Circle(x, y, 10, 8, 6)) - 0.7f;
    // Stretching x by 2.2 turns the circle into an ellipse 6 px high and about 2.7 px wide to each
    // side of its centre. Dividing by 2.2 afterwards brings the distance back to pixels at the
    // sides, so the line is 1.2 px wide there.
    const float meridian = std::abs(std::hypot((x - 10) * 2.2f, y - 8) - 6) / 2.2f - 0.6f;
    // The maximum with the circle cuts the equator off at the ring.
    const float equator = std::max(std::abs(y - 8) - 0.6f, skin::Circle(x, y, 10, 8, 6));
    return std::min({ring, meridian, equator});
  };
  const auto bubble = [](float x, float y) {
    const float body = skin::RoundRect(x, y, 4, 3, 16, 11, 3);
    const float tail = skin::Segment(x, y, 7, 11, 6, 14) - 1;
    const float eyes = std::min(skin::Circle(x, y, 8, 7, 1.1f), skin::Circle(x, y, 12, 7, 1.1f));
    // The maximum with the negated eyes cuts them out of the bubble, so the disc behind shows
    // through.
    return std::max(std::min(body, tail), -eyes);
  };
  StoreButton(form, "CloseBtn", [&](int s) { return IconButton(15, 15, s, cross); });
  StoreButton(form, "MinBtn", [&](int s) { return IconButton(15, 15, s, dash); });
  StoreButton(form, "WebsiteBtn", [&](int s) { return IconButton(20, 16, s, globe); });
  StoreButton(form, "DiscordBtn", [&](int s) { return IconButton(20, 16, s, bubble); });
  for (auto& child : form.children)
    if (child.className == "TALProgressBar")
      child.Set("Background", Png(BarTrack())).Set("Bar", Png(BarFill())).Set("Peak", Png(Peak()));
  // Serializing comes last, since the bytes hold only the pictures set on the form up to this
  // point.
  const auto bytes = resources::SerializeFormData(form);
  std::ofstream(argv[2], std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return 0;
}
