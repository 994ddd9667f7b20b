#pragma once
// The main-thread dispatcher: other threads hand it calls that must run on the main thread
// (display changes, message boxes). A GUI loop or a console loop pumps it.
#include <chrono>
#include <functional>

namespace platform {

using MainThreadCall = std::function<void()>;

// Marks the calling thread as the main thread. Called once by every program's main() and by
// the test fixtures; without it the first thread that pumps becomes the main thread.
void BindMainThread();
[[nodiscard]] bool IsMainThread();

// Runs `call` on the main thread and waits until it has returned. On the main thread itself it
// runs at once. An exception thrown by `call` is rethrown in the caller.
void Synchronize(const MainThreadCall& call);

// Hands `call` to the main thread without waiting.
void Queue(MainThreadCall call);

// Hands `call` to the main thread without waiting and without waking it: it runs, in order
// with the other calls, at the main thread's next pump. GUI loops pump with every frame and at
// least every 100 ms, the console loop at least every 50 ms. For changes that only need to be
// on screen by the next frame, such as a download's numbers: waking the loop for each of them
// costs more than drawing them.
void QueueForNextPump(MainThreadCall call);

// Runs every pending call; returns how many ran. Main thread only.
int PumpMainThread();

// Waits until a call is pending or `timeout` has passed, then runs what is pending.
int WaitAndPumpMainThread(std::chrono::milliseconds timeout);

// A GUI loop installs a hook that wakes it when a call arrives (for instance by posting an
// event); the console loop waits inside WaitAndPumpMainThread instead.
void SetMainThreadWakeHook(std::function<void()> hook);

}  // namespace platform
