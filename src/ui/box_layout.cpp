#include "ui/box_layout.h"

#include <algorithm>

#include "platform/text.h"

namespace ui {
namespace {

constexpr const char* kEllipsis = "…";

bool Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offsets where the first `limit` characters of `text` end: [0] = 0, [k] = the end of
// character k.
std::vector<std::size_t> CharacterEnds(std::string_view text, std::size_t limit) {
  std::vector<std::size_t> ends{0};
  for (std::size_t i = 0; i < text.size() && ends.size() <= limit;) {
    ++i;
    while (i < text.size() && Continuation(text[i])) ++i;
    ends.push_back(i);
  }
  return ends;
}

// The width of `text`, or more than `width` for a text of more characters than `width` pixels:
// a character is at least a pixel wide, and a server's reply may be kilobytes without a space,
// which is not worth drawing to learn that it does not fit.
int WidthUpTo(std::string_view text, int width, const MeasureLine& measure) {
  const std::size_t limit = static_cast<std::size_t>(std::max(width, 0)) + 1;
  if (CharacterEnds(text, limit).size() > limit) return width + 1;
  return measure(std::string(text));
}

class Wrapper {
 public:
  Wrapper(int width, const MeasureLine& measure, int maxLines)
      : width_(width), measure_(measure), maxLines_(maxLines) {}

  // True once the lines hold more than fit: the rest of the text is not measured.
  [[nodiscard]] bool Full() const { return static_cast<int>(lines_.size()) > maxLines_; }

  void Paragraph(std::string_view paragraph) {
    rightToLeft_ = platform::StartsRightToLeft(paragraph);
    std::string line;
    bool open = false;        // a line has begun (it may hold only spaces so far)
    bool afterBreak = false;  // the paragraph broke before this line
    std::size_t start = 0;
    for (;;) {
      const std::size_t space = paragraph.find(' ', start);
      const std::string_view word =
          paragraph.substr(start, space == std::string_view::npos ? space : space - start);
      if (Full()) return;
      if (open) {
        std::string candidate = line + " " + std::string(word);
        if (Fits(candidate)) {
          line = std::move(candidate);
        } else {
          Emit(line);
          open = false;
          afterBreak = true;
        }
      }
      if (!open && !(afterBreak && word.empty())) {
        line = Place(word);
        open = true;
      }
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    if (open && !Full()) Emit(line);
  }

  std::vector<WrappedLine> Take() {
    if (Full()) {
      lines_.resize(static_cast<std::size_t>(maxLines_ - 1));
      lines_.push_back({kEllipsis, measure_(kEllipsis), false});
    }
    return std::move(lines_);
  }

 private:
  bool Fits(std::string_view text) const { return WidthUpTo(text, width_, measure_) <= width_; }

  void Emit(const std::string& text) { lines_.push_back({text, measure_(text), rightToLeft_}); }

  // Starts a line with `word`, cutting off full lines while it is too wide; returns what is
  // left for the line.
  std::string Place(std::string_view word) {
    std::string rest(word);
    while (!Fits(rest) && !Full()) {
      const std::size_t cut = LongestFit(rest);
      Emit(rest.substr(0, cut));
      rest.erase(0, cut);
    }
    return rest;
  }

  // The bytes of `word`'s longest start that fits a line (at least one character), or of its
  // start up to a folder separator in that part's second half.
  std::size_t LongestFit(const std::string& word) const {
    const std::vector<std::size_t> ends = CharacterEnds(word, static_cast<std::size_t>(width_));
    std::size_t low = 1, high = ends.size() - 1;
    while (low < high) {
      const std::size_t mid = (low + high + 1) / 2;
      if (measure_(word.substr(0, ends[mid])) <= width_)
        low = mid;
      else
        high = mid - 1;
    }
    for (std::size_t k = low; k > 1 && 2 * k >= low; --k)
      if (word[ends[k] - 1] == '/' || word[ends[k] - 1] == '\\') return ends[k];
    return ends[low];
  }

  int width_;
  const MeasureLine& measure_;
  int maxLines_;
  bool rightToLeft_ = false;
  std::vector<WrappedLine> lines_;
};

// `text` cut to the longest start that fits `width` with "…" after it.
std::string Elide(std::string_view text, int width, const MeasureLine& measure) {
  std::string whole(text);
  if (WidthUpTo(text, width, measure) <= width) return whole;
  const std::vector<std::size_t> ends =
      CharacterEnds(text, static_cast<std::size_t>(std::max(width, 0)));
  std::size_t low = 0, high = ends.size() - 1;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (measure(whole.substr(0, ends[mid]) + kEllipsis) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  return whole.substr(0, ends[low]) + kEllipsis;
}

}  // namespace

std::vector<WrappedLine> WrapText(std::string_view text, int width, const MeasureLine& measure,
                                  int maxLines) {
  Wrapper wrapper(std::max(width, 1), measure, std::max(maxLines, 1));
  for (std::size_t start = 0; !text.empty() && start <= text.size() && !wrapper.Full();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    wrapper.Paragraph(text.substr(start, end - start));
    start = end + 1;
  }
  return wrapper.Take();
}

BoxLayout LayOutBox(std::string_view caption, std::string_view text, bool withIcon,
                    const BoxFonts& fonts, const BoxMetrics& m) {
  BoxLayout box;
  box.lineHeight = fonts.lineHeight;
  box.lines = WrapText(text, m.wrapWidth, fonts.text, m.maxLines);
  const int iconColumn = withIcon ? m.iconSize + m.iconGap : 0;
  int widest = 0;
  for (const WrappedLine& line : box.lines) widest = std::max(widest, line.width);
  const int widestPanel = 2 * m.padding + iconColumn + m.wrapWidth;
  const int panelWidth = std::min(
      widestPanel, std::max({2 * m.padding + iconColumn + widest,
                             2 * m.padding + WidthUpTo(caption, widestPanel, fonts.caption),
                             2 * m.padding + m.buttonWidth, m.minPanelWidth}));
  box.caption = Elide(caption, panelWidth - 2 * m.padding, fonts.caption);
  box.captionRightToLeft = platform::StartsRightToLeft(caption);

  const int left = m.shadow, top = m.shadow, right = left + panelWidth;
  box.header = {left, top, right, top + m.headerHeight};
  const int bodyTop = box.header.bottom + m.padding;
  const int textHeight = static_cast<int>(box.lines.size()) * fonts.lineHeight;
  const int bodyHeight = std::max(withIcon ? m.iconSize : 0, textHeight);
  if (withIcon)
    box.icon = {left + m.padding, bodyTop, left + m.padding + m.iconSize, bodyTop + m.iconSize};
  const int textTop = bodyTop + (bodyHeight - textHeight) / 2;
  box.text = {left + m.padding + iconColumn, textTop, right - m.padding, textTop + textHeight};
  const int footerTop = bodyTop + bodyHeight + m.padding;
  const int buttonLeft = left + (panelWidth - m.buttonWidth) / 2;
  box.button = {buttonLeft, footerTop + m.footerPadding, buttonLeft + m.buttonWidth,
                footerTop + m.footerPadding + m.buttonHeight};
  box.footer = {left, footerTop, right, box.button.bottom + m.footerPadding};
  box.panel = {left, top, right, box.footer.bottom};
  box.width = box.panel.right + m.shadow;
  box.height = box.panel.bottom + m.shadow;
  return box;
}

}  // namespace ui
