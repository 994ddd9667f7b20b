#pragma once
// libcurl's frames are not made for exceptions: a callback's body runs inside this guard, which
// keeps an escaping exception for the worker (Perform rethrows it) and aborts the transfer.
#include <cstddef>
#include <exception>

#include "engine/downloader_thread.h"

namespace engine {

template <typename Body>
std::size_t GuardedCallback(TDownloaderThread& worker, Body body) {
  try {
    return body();
  } catch (...) {
    worker.callbackError = std::current_exception();
    return 0;
  }
}

}  // namespace engine
