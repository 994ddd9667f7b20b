/*
 * Until a page completes, navigations pass through and only their address is remembered;
 * afterwards navigations and new windows are cancelled and their address goes to a callback.
 */
#include "apps/window/news_browser.h"

namespace window {

void TNewsBrowser::DocumentComplete(int readyState) {
  if (readyState != 4) return;
  browserReady_ = true;
  shown_ = true;
}

void TNewsBrowser::BeforeNavigate2(const std::string& address, bool& cancel) {
  if (!browserReady_) {
    current_ = address;
    return;
  }
  cancel = true;
  open_(address);
}

void TNewsBrowser::NewWindow2(bool& cancel, const std::function<void(const std::string&)>& notify) {
  if (!browserReady_) return;
  cancel = true;
  notify(current_);
}

}  // namespace window
