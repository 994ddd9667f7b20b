/*
 * Turns stored form data into a TForm with its controls. LoadForm picks a builder by each child's
 * class name and skips classes it does not know. A builder creates the control, applies the shared
 * properties through Common, then its own, with defaults for absent values. The order of the
 * setters matters, above all for buttons, whose pictures are cut by values set earlier.
 */
#include "ui/form_loader.h"

#include "platform/exception.h"
#include "ui/image.h"
#include "ui/label.h"
#include "ui/progress_bar.h"

namespace ui {
namespace {

int Int(const resources::FormObject& o, const char* name, std::int64_t fallback = 0) {
  return static_cast<int>(o.Integer(name).value_or(fallback));
}

bool Picture(const resources::FormObject& o, const char* name, platform::PngImage& out) {
  const resources::FormBinary* bytes = o.Binary(name);
  // An absent or empty picture leaves out as it was and returns false, so Button can reuse one
  // object for all its pictures and set just those that are stored.
  if (!bytes || bytes->empty()) return false;
  out.LoadFromMemory(*bytes);
  return true;
}

void Common(const resources::FormObject& o, TControl& c) {
  c.SetBounds(Int(o, "Left"), Int(o, "Top"), Int(o, "Width"), Int(o, "Height"));
  c.SetTagValue(Int(o, "Tag"));
  c.SetVisibleFlag(o.Boolean("Visible").value_or(true));
}

std::unique_ptr<TImgBtn> Button(const resources::FormObject& o) {
  auto b = std::make_unique<TImgBtn>(o.name);
  // Bounds and FramesCount must be in place before the pictures, because each SetPict cuts its
  // strip by them at once: a 40x20 button with FramesCount 3 splits a 40x60 picture into three
  // frames.
  Common(o, *b);
  b->SetAutoSize(o.Boolean("AutoSize").value_or(false));
  if (auto n = o.Integer("FramesCount")) b->SetFramesCount(static_cast<std::uint32_t>(*n));
  if (auto n = o.Integer("Interval")) b->SetInterval(static_cast<std::uint32_t>(*n));
  platform::PngImage picture;
  if (Picture(o, "OverPict", picture)) b->SetOverPict(picture);
  if (Picture(o, "DownPict", picture)) b->SetDownPict(picture);
  if (Picture(o, "UpPict", picture)) b->SetUpPict(picture);
  if (Picture(o, "DisPict", picture)) b->SetDisPict(picture);
  if (Picture(o, "Picture", picture)) b->ShowPicture(picture);
  // Comes last because it switches the shown picture to the disabled state, replacing what
  // ShowPicture set above.
  if (!o.Boolean("Enabled").value_or(true)) b->SetEnabled(false);
  return b;
}

std::unique_ptr<TALProgressBar> Bar(const resources::FormObject& o) {
  auto b = std::make_unique<TALProgressBar>(o.name);
  Common(o, *b);
  b->SetProgressDirection(static_cast<TProgressDirection>(Int(o, "Direction")));
  // The images are decoded straight into the bar's own objects; the result is ignored, as a bar
  // may lack some of them.
  Picture(o, "Background", b->BackgroundImage());
  Picture(o, "Bar", b->BarImage());
  Picture(o, "Peak", b->PeakImage());
  Picture(o, "Decoration", b->DecorationImage());
  b->SetDecorX(Int(o, "DecorationOffsetX"));
  b->SetDecorY(Int(o, "DecorationOffsetY"));
  b->SetMin(o.Integer("Min").value_or(0));
  b->SetMax(o.Integer("Max").value_or(100));
  b->SetPeakX(Int(o, "PeakOffsetX"));
  b->SetPeakY(Int(o, "PeakOffsetY"));
  b->SetPosition(o.Integer("Position").value_or(0));
  return b;
}

std::unique_ptr<TLabel> Label(const resources::FormObject& o, TextRenderer* renderer) {
  auto l = std::make_unique<TLabel>(o.name);
  Common(o, *l);
  // The swap exchanges the outer bytes and keeps green: 0x00112233 becomes 0x332211.
  const auto colour = static_cast<std::uint32_t>(o.Integer("Font.Color").value_or(0));
  // Stored colours are 0x00BBGGRR.
  const std::uint32_t rgb = ((colour & 0xff) << 16) | (colour & 0xff00) | ((colour >> 16) & 0xff);
  // The stored font height may be negative, as the default -11 is; the style gets its absolute
  // value, 11.
  l->SetStyle({o.Text("Font.Name").value_or("Tahoma"), std::abs(Int(o, "Font.Height", -11)), rgb,
               o.Text("BiDiMode").value_or("bdLeftToRight") == "bdRightToLeft"});
  if (o.Text("Alignment").value_or("") == "taRightJustify")
    l->SetAlignment(TAlignment::taRightJustify);
  l->SetText(o.Text("Caption").value_or(""));
  l->SetRenderer(renderer);
  return l;
}

}  // namespace

std::unique_ptr<TForm> LoadForm(const resources::FormObject& data, TextRenderer* renderer) {
  auto form =
      std::make_unique<TForm>(data.Text("Caption").value_or(""), Int(data, "ClientWidth", 860),
                              Int(data, "ClientHeight", 600));
  // Children are added in stored order, which the form also uses as stacking order: later ones are
  // painted above earlier ones and are found first under the pointer.
  for (const resources::FormObject& child : data.children) {
    if (child.className == "TImgBtn")
      form->Add(Button(child));
    else if (child.className == "TALProgressBar")
      form->Add(Bar(child));
    else if (child.className == "TLabel")
      form->Add(Label(child, renderer));
    else if (child.className == "TPanel") {
      auto panel = std::make_unique<TPanel>(child.name);
      Common(child, *panel);
      form->Add(std::move(panel));
    }
  }
  return form;
}

}  // namespace ui
