#pragma once
// The news browser's stand-in. The window never loads a page into it, so it stays hidden; it
// keeps the browser's rules so that a page could be added: the first page loads inside it,
// every later navigation (once a page has completed) goes to the user's default browser.
#include <functional>
#include <string>

namespace window {

class TNewsBrowser {
 public:
  // `open` hands an address to the default browser.
  explicit TNewsBrowser(std::function<void(const std::string&)> open) : open_(std::move(open)) {}

  [[nodiscard]] bool Ready() const { return browserReady_; }
  [[nodiscard]] bool Shown() const { return shown_; }

  // Ready state 4 ("complete") makes it ready and shows it; other states change nothing.
  void DocumentComplete(int readyState);
  // Once ready, refuses the navigation and opens its address outside.
  void BeforeNavigate2(const std::string& address, bool& cancel);
  // Once ready, refuses the new window; `notify` gets the current address.
  void NewWindow2(bool& cancel, const std::function<void(const std::string&)>& notify);

 private:
  std::function<void(const std::string&)> open_;
  bool browserReady_ = false;
  bool shown_ = false;
  std::string current_;
};

}  // namespace window
