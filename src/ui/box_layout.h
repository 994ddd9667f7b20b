#pragma once
// The message box's layout, without a window or a font: the text wrapped to the box's width and
// the places of the panel, caption, icon, lines and OK button. Widths come from a measure the
// caller takes from its text renderer; tests measure by a rule of their own.
//
// Worked example with the default metrics: the file-in-use box (caption "26", error icon, 160
// characters in two paragraphs and the words "Text file busy") wraps its second paragraph into
// three lines of at most 380 px; the panel is 20 + 36 + 14 + the widest line + 20 px wide, and
// the window 32 px more for the shadow around it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.h"

namespace ui {

// The width in pixels of one line of text as it would be drawn.
using MeasureLine = std::function<int(const std::string& line)>;

struct WrappedLine {
  std::string text;
  int width = 0;             // as measured
  bool rightToLeft = false;  // its paragraph's reading order (platform::StartsRightToLeft)
  bool operator==(const WrappedLine&) const = default;
};

// `text` (UTF-8) in lines no wider than `width`. A line feed ends a paragraph; an empty
// paragraph is an empty line. Lines break at spaces, and the spaces at a break are dropped. A
// word wider than a line starts a line of its own and is cut where the line is full, or after
// its last "/" or "\" there when that keeps at least half of it (paths break at their
// folders). At most `maxLines` (≥ 1) lines: a text that needs more keeps maxLines − 1 of them
// and ends with the line "…". An empty text has no lines.
[[nodiscard]] std::vector<WrappedLine> WrapText(std::string_view text, int width,
                                                const MeasureLine& measure, int maxLines);

// The default skin's box, in pixels.
struct BoxMetrics {
  int wrapWidth = 380;  // the longest text line
  int maxLines = 20;    // the whole text is on stderr; the box stays on the screen
  int shadow = 16;      // the window's transparent margin around the panel, for its shadow
  int padding = 20;     // from the panel's edges to its content
  int headerHeight = 34;
  int iconSize = 36;
  int iconGap = 14;  // from the icon to the text
  int minPanelWidth = 300;
  int buttonWidth = 98, buttonHeight = 26;  // the window's plates (Cancel, Full check)
  int footerPadding = 12;                   // above and below the button
};

struct BoxFonts {
  MeasureLine caption;  // in the header's style
  MeasureLine text;     // in the text's style
  int lineHeight = 0;   // of one text line
};

struct BoxLayout {
  int width = 0, height = 0;  // the window: the panel and the shadow margin around it
  TRect panel;
  TRect header;  // the caption's band across the panel's top
  TRect footer;  // the button's band across its bottom
  TRect icon;    // empty without an icon
  TRect text;    // the lines, one lineHeight each, from its top
  TRect button;
  std::string caption;  // as shown: cut and ended with "…" where the header is too narrow
  bool captionRightToLeft = false;
  std::vector<WrappedLine> lines;
  int lineHeight = 0;
};

// The box for `caption` and `text` (both shown as given: escape control characters first),
// with an icon column when `withIcon`. The panel is as wide as its widest part (a text line
// with the icon, the caption, the button) and at least minPanelWidth; the text's column is
// centred beside the icon when it is lower than the icon.
[[nodiscard]] BoxLayout LayOutBox(std::string_view caption, std::string_view text, bool withIcon,
                                  const BoxFonts& fonts, const BoxMetrics& metrics = {});

}  // namespace ui
