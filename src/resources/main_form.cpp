/*
 * Builds the main window's form as a tree of FormObject, in code. Control sets the position, size
 * and tag shared by the controls, and Button, Label, StatusLabel and Bar add what their kind needs
 * on top. MainFormLayout sets the window's own properties and then adds the controls one by one;
 * the order of those calls is the order of the children in the stored form.
 */
#include "resources/main_form.h"

#include <string>

namespace resources {
namespace {

// Delphi colours are 0x00BBGGRR.
constexpr std::int64_t kStatusColour = 0xABA2A2;   // red A2, green A2, blue AB
constexpr std::int64_t kCaptionColour = 0xA8C3CC;  // red CC, green C3, blue A8

// The numbers are widened to std::int64_t so that each lands in the integer alternative of
// FormValue. Texts are likewise wrapped in std::string, which keeps a literal from being taken for
// another alternative.
FormObject Control(const char* className, const char* name, int left, int top, int width,
                   int height, int tag = 0) {
  FormObject control{className, name};
  control.Set("Left", std::int64_t{left}).Set("Top", std::int64_t{top});
  control.Set("Width", std::int64_t{width}).Set("Height", std::int64_t{height});
  control.Set("Tag", std::int64_t{tag});
  return control;
}

FormObject Button(const char* name, int left, int top, int width, int height, const char* onClick,
                  int tag = 0) {
  FormObject button = Control("TImgBtn", name, left, top, width, height, tag);
  button.Set("AutoSize", true);
  // With a null handler name the property is left out altogether, as for AccountBtn, rather than
  // stored as an empty text.
  if (onClick) button.Set("OnClick", std::string(onClick));
  return button;
}

// Takes the control by value and returns the changed copy, so it can wrap any finished control
// within an Add call.
FormObject Hidden(FormObject control) {
  control.Set("Enabled", false).Set("Visible", false);
  return control;
}

// Font heights are passed as negative numbers, which in Delphi give the height of the characters
// without the internal leading; a positive number would mean the whole cell.
FormObject Label(const char* name, int left, int top, int width, int height,
                 std::int64_t fontHeight, std::int64_t colour) {
  FormObject label = Control("TLabel", name, left, top, width, height, 1);
  label.Set("AutoSize", false).Set("BiDiMode", std::string("bdLeftToRight"));
  label.Set("Font.Name", std::string("Cambria")).Set("Font.Height", fontHeight);
  label.Set("Font.Color", colour);
  return label;
}

FormObject StatusLabel(const char* name, int left, int top, int width, int height,
                       std::int64_t fontHeight) {
  FormObject label = Label(name, left, top, width, height, fontHeight, kStatusColour);
  label.Set("Font.Quality", std::string("fqClearType"));
  return label;
}

// Both bars share the left edge 72 and the width 512, so they end at 584. With tops at 488 and 498
// and a height of 8, a gap of 2 pixels lies between them.
FormObject Bar(const char* name, int top) {
  FormObject bar = Control("TALProgressBar", name, 72, top, 512, 8, 1);
  bar.Set("Max", std::int64_t{100});
  return bar;
}

}  // namespace

// Each call builds a new tree, so a caller may add pictures to its own copy. The names given here
// are the ones FormObject::Child matches, case included.
FormObject MainFormLayout() {
  FormObject form{"TMainForm", "MainForm"};
  form.Set("Caption", std::string("Vantorel"));
  form.Set("ClientWidth", std::int64_t{860}).Set("ClientHeight", std::int64_t{600});
  form.Set("BorderStyle", std::string("bsNone"));
  form.Set("Color", std::string("clBtnFace"));
  form.Set("TransparentColorValue", std::string("clBtnFace"));
  form.Set("DoubleBuffered", true);
  form.Set("Font.Name", std::string("Tahoma")).Set("Font.Height", std::int64_t{-11});
  form.Set("Position", std::string("poScreenCenter"));
  form.Set("Scaled", false).Set("Visible", true);
  form.Set("OnCreate", std::string("FormCreate"));

  // The first child, covering the full client area of 860 by 600.
  FormObject background = Control("TImage", "background", 0, 0, 860, 600);
  background.Set("AutoSize", true);
  form.Add(background);
  form.Add(Bar("file_progress", 488));
  form.Add(Button("CloseBtn", 792, 49, 15, 15, "CloseBtnClick"));
  form.Add(Bar("total_progress", 498));
  form.Add(Button("MinBtn", 770, 49, 15, 15, "MinBtnClick"));
  // Controls with a Left above 860, such as this one at 866, lie to the right of the client area
  // at these coordinates.
  form.Add(Hidden(Button("ForumBtn", 866, 8, 18, 18, "ForumBtnClick")));
  form.Add(Hidden(Button("FbBtn", 986, 35, 47, 33, "FbBtnClick")));
  // Its right edge, 429 + 155 = 584, meets the end of the bars, and the text is aligned to that
  // edge.
  FormObject download = StatusLabel("downloadStatus", 429, 470, 155, 12, -11);
  download.Set("Alignment", std::string("taRightJustify"));
  form.Add(download);
  FormObject start = Button("StartBtn", 719, 451, 93, 94, "StartBtnClick");
  start.Set("Enabled", false)
      .Set("FramesCount", std::int64_t{60})
      .Set("Interval", std::int64_t{30});
  form.Add(start);
  // Set returns a reference to the temporary button, which lives until the end of the statement;
  // Add copies it into the form before then.
  form.Add(Button("FullCheckBtn", 604, 469, 98, 26, "FullCheckBtnClick").Set("Enabled", false));
  form.Add(
      StatusLabel("lblStatus", 72, 511, 508, 17, -13).Set("Caption", std::string("Loading...")));
  form.Add(Hidden(Button("engBtn", 949, 35, 19, 12, "engBtnClick")));
  // The one control here whose Tag is neither 0 nor 1.
  form.Add(Hidden(Button("secondlangBtn", 924, 35, 19, 12, "secondlangBtnClick", 100)));
  form.Add(StatusLabel("speedStatus", 72, 470, 125, 12, -11));
  form.Add(Label("fileProgress", 886, 83, 120, 17, -15, kCaptionColour)
               .Set("Caption", std::string("File Progress")));
  form.Add(Label("totalProgress", 886, 106, 120, 17, -15, kCaptionColour)
               .Set("Caption", std::string("Total Progress")));
  form.Add(Button("WebsiteBtn", 51, 48, 20, 16, "WebsiteBtnClick"));
  form.Add(Hidden(Button("AccountBtn", 866, 32, 15, 16, nullptr)));
  form.Add(Button("DiscordBtn", 76, 48, 20, 16, "DiscordBtnClick"));
  // Placed under FullCheckBtn with the same left edge and size: that one ends at 469 + 26 = 495,
  // which leaves 5 pixels between them.
  form.Add(Button("CancelBtn", 604, 500, 98, 26, "CancelBtnClick"));
  FormObject panel = Control("TPanel", "Panel1", 924, 8, 752, 21);
  panel.Set("Visible", false);
  panel.Set("BevelOuter", std::string("bvNone")).Set("Caption", std::string("Panel1"));
  form.Add(panel);
  return form;
}

}  // namespace resources
