#pragma once
// The system's handle of an open file, for headers that must not include the system's own:
// a descriptor on POSIX, a HANDLE in the Windows build.
namespace platform {

#ifdef _WIN32
using NativeHandle = void*;  // a HANDLE
inline constexpr NativeHandle kClosedHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kClosedHandle = -1;
#endif

}  // namespace platform
