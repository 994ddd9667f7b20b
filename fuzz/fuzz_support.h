#pragma once
// What every fuzzer needs once: this thread as the main thread and message boxes that go
// nowhere (a box is an expected outcome of hostile input, not a finding).
namespace fuzz {

void SetUpOnce();

}  // namespace fuzz
