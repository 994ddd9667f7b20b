/*
 * Paints the message box in software and wraps it in a form with one image button. Shapes are
 * distance functions, negative inside: the larger of two intersects them, the smaller joins them,
 * and subtracting a number grows them. BuildBoxForm measures the text through the renderer, lays
 * out the box, renders the resulting lines and hands both to Backdrop, which draws everything but
 * the button into one picture. Plate then draws the button's looks, and the button takes over the
 * click callback.
 */
#include "ui/box_form.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "ui/img_btn.h"
#include "ui/painter.h"

namespace ui {
namespace {

using skin::Colour;
using skin::Hex;
using skin::Mix;
using skin::Smooth;

// The default skin's colours (skin/skin_builder.cpp).
const Colour kGold = Hex(0xd9a441), kLightGold = Hex(0xf2cf7a), kInk = Hex(0xf6e7c0);
constexpr std::uint32_t kCaptionRgb = 0xf2cf7a, kTextRgb = 0xccc3a8;
constexpr float kRadius = 12;

// Distance to the line through a and b, negative on the side of o.
float Edge(float x, float y, float ax, float ay, float bx, float by, float ox, float oy) {
  const float dx = bx - ax, dy = by - ay;
  // The cross product over the edge's length is the perpendicular distance, so a and b must
  // differ. Its sign depends on the direction from a to b, which the test of o below evens out.
  // For a (0, 0), b (10, 0) and o (5, 5), the point (5, 2) gives d = 2 and returns -2, as it is on
  // o's side.
  const float d = (dx * (y - ay) - dy * (x - ax)) / std::hypot(dx, dy);
  return dx * (oy - ay) - dy * (ox - ax) > 0 ? -d : d;
}

// The largest of the three edge distances is negative only where the point is inside all three
// edges. Each edge gets the remaining corner as its inner side, so the corners may come in either
// winding order.
float Triangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
  return std::max({Edge(x, y, ax, ay, bx, by, cx, cy), Edge(x, y, bx, by, cx, cy, ax, ay),
                   Edge(x, y, cx, cy, ax, ay, bx, by)});
}

// The icon's glyph in `r`: a red disc with a cross (error), a gold triangle with "!"
// (warning), a blue disc with "i" (information).
void PaintIcon(skin::Painter& p, platform::BoxIcon icon, const TRect& r) {
  const float cx = (r.left + r.right) / 2.f, cy = (r.top + r.bottom) / 2.f;
  const float radius = r.Width() / 2.f - 1;
  const float top = static_cast<float>(r.top), bottom = static_cast<float>(r.bottom);
  const auto disc = [&](float x, float y) { return skin::Circle(x, y, cx, cy, radius); };
  switch (icon) {
    case platform::BoxIcon::kError:
      p.Fill(disc, [&](float, float y) {
        return Mix(Hex(0xd65a45), Hex(0x8a2219), Smooth(top, bottom, y));
      });
      p.Fill(
          [&](float x, float y) {
            // The cross scales with the disc: a 36-pixel icon has radius 17 and arms reaching
            // about 6.5 pixels from the centre each way. Taking 1.4 off the distance makes the
            // strokes 2.8 pixels thick.
            const float arm = radius * 0.38f;
            return std::min(skin::Segment(x, y, cx - arm, cy - arm, cx + arm, cy + arm),
                            skin::Segment(x, y, cx + arm, cy - arm, cx - arm, cy + arm)) -
                   1.4f;
          },
          [](float, float) { return kInk; });
      break;
    case platform::BoxIcon::kWarning: {
      const float ax = cx, ay = top + 2, bx = r.left + 1.f, by = bottom - 3, qx = r.right - 1.f;
      p.Fill(
          [&](float x, float y) { return Triangle(x, y, ax, ay, bx, by, qx, by) - 0.8f; },
          [&](float, float y) { return Mix(kLightGold, Hex(0xb07a22), Smooth(top, bottom, y)); });
      p.Fill(
          [&](float x, float y) {
            // These offsets are fixed pixels that suit the default 36-pixel icon and do not scale
            // with it. The bar ends at top + 24.6 with its rounding and the dot begins at top +
            // 26.1, which leaves a visible gap between them.
            return std::min(skin::Segment(x, y, cx, top + 13, cx, top + 23) - 1.6f,
                            skin::Circle(x, y, cx, top + 28, 1.9f));
          },
          [](float, float) { return Hex(0x141420); });
      break;
    }
    case platform::BoxIcon::kInformation:
      p.Fill(disc, [&](float, float y) {
        return Mix(Hex(0x5a8cc6), Hex(0x25497a), Smooth(top, bottom, y));
      });
      p.Fill(
          [&](float x, float y) {
            return std::min(skin::Segment(x, y, cx, cy - 2, cx, cy + 8) - 1.7f,
                            skin::Circle(x, y, cx, cy - 8, 2.2f));
          },
          [](float, float) { return kInk; });
      break;
    case platform::BoxIcon::kNone:
      break;
  }
}

// A gold hairline across the panel at `y`, fading towards the panel's sides.
void Hairline(skin::Painter& p, const TRect& panel, float y,
              const std::function<float(float, float)>& inside) {
  const float centre = (panel.left + panel.right) / 2.f, half = panel.Width() / 2.f;
  // The band is one pixel high, and intersecting it with the panel's shape keeps it from running
  // past the rounded outline.
  p.Fill([&](float x, float py) { return std::max(inside(x, py), std::abs(py - y) - 0.5f); },
         [&](float x, float) {
           // Opacity holds at 0.75 up to 45% of the half width and reaches zero at the panel's
           // sides. On a 300-pixel panel the fade starts 67.5 pixels from the centre and ends at
           // 150.
           return Hex(0xd9a441, 0.75f * (1 - Smooth(half * 0.45f, half, std::abs(x - centre))));
         });
}

// Paints from back to front, so the order of the calls matters: shadow, panel, header and footer
// bands, hairlines, rim, icon, then text. `lines` must hold one canvas for each entry of
// layout.lines, in the same order, because the index picks both the canvas and its reading order.
platform::PngImage Backdrop(const BoxLayout& layout, int padding, platform::BoxIcon icon,
                            const TCanvas& caption, const std::vector<TCanvas>& lines) {
  skin::Painter p(layout.width, layout.height);
  const TRect& panel = layout.panel;
  const auto shape = [&panel](float x, float y) {
    return skin::RoundRect(x, y, static_cast<float>(panel.left), static_cast<float>(panel.top),
                           static_cast<float>(panel.right), static_cast<float>(panel.bottom),
                           kRadius);
  };
  // The shadow stays below half opacity, so that without a compositor the shape leaves it out
  // instead of showing it black (as the window's).
  p.Wash([&](float x, float y) {
    // The shadow is the panel's shape moved down by four pixels. It is at full strength three
    // pixels inside the moved edge and gone 15 pixels outside it.
    const float d = shape(x, y - 4);
    return Colour{0, 0, 0, 0.45f * (1 - Smooth(-3, 15, d))};
  });
  p.Fill(shape, [&](float, float y) {
    return Mix(Hex(0x0c1124), Hex(0x1d1a33),
               Smooth(static_cast<float>(panel.top), static_cast<float>(panel.bottom), y));
  });
  const float headerBottom = static_cast<float>(layout.header.bottom);
  const float footerTop = static_cast<float>(layout.footer.top);
  // Cutting the panel's shape with a half-plane gives the band the panel's rounded top corners and
  // a straight lower edge; the footer does the same from below.
  p.Fill([&](float x, float y) { return std::max(shape(x, y), y - headerBottom); },
         [&](float, float y) {
           return Mix(Hex(0x1b1f3a), Hex(0x121530),
                      Smooth(static_cast<float>(panel.top), headerBottom, y));
         });
  p.Fill([&](float x, float y) { return std::max(shape(x, y), footerTop - y); },
         [&](float, float y) {
           return Mix(Hex(0x111320, 0.96f), Hex(0x090a10),
                      Smooth(footerTop, static_cast<float>(panel.bottom), y));
         });
  Hairline(p, panel, headerBottom, shape);
  Hairline(p, panel, footerTop, shape);
  // The rim: a gold hairline one and a half pixels wide, so that it stays gold on the screen.
  p.Fill([&](float x, float y) { return std::abs(shape(x, y) + 0.75f) - 0.75f; },
         [](float, float y) { return Mix(kLightGold, kGold, Smooth(0, 200, y)); });
  PaintIcon(p, icon, layout.icon);

  const TRect& header = layout.header;
  // A right-to-left caption is placed by its right end, so its canvas width decides where it
  // starts.
  const int x =
      layout.captionRightToLeft ? header.right - padding - caption.Width() : header.left + padding;
  p.Text(caption, static_cast<float>(x), header.top + (header.Height() - caption.Height()) / 2.f);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int lx =
        layout.lines[i].rightToLeft ? layout.text.right - lines[i].Width() : layout.text.left;
    // Canvases may differ in height, so each is centred in its own line slot: in a 20-pixel slot a
    // 16-pixel canvas starts two pixels down.
    const int ly = layout.text.top + static_cast<int>(i) * layout.lineHeight +
                   (layout.lineHeight - lines[i].Height()) / 2;
    p.Text(lines[i], static_cast<float>(lx), static_cast<float>(ly));
  }
  return p.Picture();
}

// The OK button's plate, as the window's Cancel and Full check: 0 up, 1 over, 2 down.
platform::PngImage Plate(int w, int h, const TCanvas& label, const TCanvas& overLabel, int state) {
  skin::Painter p(w, h);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const auto shape = [&](float x, float y) {
    return skin::RoundRect(x, y, 0.5f, 0.5f, fw - 0.5f, fh - 0.5f, 6);
  };
  const Colour top[] = {Hex(0x2c2a3e), Hex(0x3d3852), Hex(0x17161f)};
  const Colour bottom[] = {Hex(0x171622), Hex(0x221f33), Hex(0x24223a)};
  p.Fill(shape, [&](float, float y) {
    return Mix(top[state], Mix(bottom[state], Hex(0x100f18), 0.5f), Smooth(0, fh, y));
  });
  // This covers distances from -1.2 to 0, so the rim lies wholly inside the plate's edge and is
  // not cut off by the picture's border.
  p.Fill([&](float x, float y) { return std::abs(shape(x, y) + 0.6f) - 0.6f; },
         [&](float, float) {
           return state == 1 ? kLightGold : state == 2 ? Mix(kGold, Hex(0x8c5f1c), 0.4f) : kGold;
         });
  const TCanvas& text = state == 0 ? label : overLabel;
  // Pressed, the label sinks by a pixel.
  p.Text(text, (fw - text.Width()) / 2.f, (fh - text.Height()) / 2.f + (state == 2 ? 1 : 0));
  return p.Picture();
}

}  // namespace

BoxForm BuildBoxForm(const platform::BoxMessage& box, TextRenderer& renderer,
                     const std::string& face, std::function<void()> ok, const BoxTextSizes& sizes,
                     const BoxMetrics& metrics) {
  const std::string caption = platform::EscapeControls(box.caption, false);
  const std::string text = platform::EscapeControls(box.text, true);
  const auto style = [&](int height, std::uint32_t rgb, bool rightToLeft) {
    return TextStyle{face, height, rgb, rightToLeft};
  };
  // One line of sample text serves two ends: its height is the first guess for the line height,
  // and a width of zero shows that the face draws nothing. The caller then gets a null form and
  // `ok` is dropped.
  const TCanvas sample = renderer.Render(style(sizes.text, kTextRgb, false), "Ag");
  if (sample.Width() == 0) return {};

  BoxFonts fonts;
  // Measuring renders the line and takes the canvas width, so the layout works with the widths
  // that are drawn. The reading order is not known before wrapping, hence the false. Both measures
  // refer to locals of this function and must not outlive it.
  fonts.caption = [&](const std::string& line) {
    return renderer.Render(style(sizes.caption, kCaptionRgb, false), line).Width();
  };
  fonts.text = [&](const std::string& line) {
    return renderer.Render(style(sizes.text, kTextRgb, false), line).Width();
  };
  fonts.lineHeight = sample.Height() + sizes.leading;
  const bool withIcon = box.icon != platform::BoxIcon::kNone;
  BoxForm built;
  built.layout = LayOutBox(caption, text, withIcon, fonts, metrics);
  // A line drawn from the fallback font (Arabic) may be taller than the sample: the lines are
  // then spaced by the tallest.
  std::vector<TCanvas> lines;
  int tallest = sample.Height();
  for (const WrappedLine& line : built.layout.lines) {
    lines.push_back(renderer.Render(style(sizes.text, kTextRgb, line.rightToLeft), line.text));
    tallest = std::max(tallest, lines.back().Height());
  }
  if (tallest > sample.Height()) {
    fonts.lineHeight = tallest + sizes.leading;
    // Line breaks depend on widths and not on the line height, so this second pass yields the same
    // lines and the canvases already rendered still match them by index. With a sample of 17
    // pixels, a tallest line of 22 and a leading of 3, the spacing goes from 20 to 25.
    built.layout = LayOutBox(caption, text, withIcon, fonts, metrics);
  }
  // This renders the caption as the layout cut it to fit the header, while the form below is given
  // the whole escaped caption as its title.
  const TCanvas captionLine = renderer.Render(
      style(sizes.caption, kCaptionRgb, built.layout.captionRightToLeft), built.layout.caption);

  built.form = std::make_unique<TForm>(caption, built.layout.width, built.layout.height);
  built.form->SetBackdrop(Backdrop(built.layout, metrics.padding, box.icon, captionLine, lines));
  const TRect& b = built.layout.button;
  const TCanvas label = renderer.Render(style(sizes.button, kTextRgb, false), "OK");
  const TCanvas overLabel = renderer.Render(style(sizes.button, 0xf4e6c4, false), "OK");
  auto& button = built.form->Add(std::make_unique<TImgBtn>(kBoxOkButton));
  button.SetBounds(b.left, b.top, b.Width(), b.Height());
  // The up plate is also the disabled look and the picture shown at first.
  const platform::PngImage up = Plate(b.Width(), b.Height(), label, overLabel, 0);
  button.SetUpPict(up);
  button.SetDisPict(up);
  button.SetOverPict(Plate(b.Width(), b.Height(), label, overLabel, 1));
  button.SetDownPict(Plate(b.Width(), b.Height(), label, overLabel, 2));
  button.ShowPicture(up);
  button.OnClick = std::move(ok);
  // The button's rectangle, less its transparent corners, takes presses; the rest drags.
  built.form->BuildRegion("", "");
  return built;
}

}  // namespace ui
