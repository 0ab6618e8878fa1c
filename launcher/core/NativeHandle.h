// SPDX-License-Identifier: GPL-2.0-only
#pragma once

namespace Launcher {

// What the system hands out for an open file or directory: a descriptor on
// POSIX, a HANDLE on Windows. Code that only passes one on names this type,
// so that it reads the same on both.
#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle noNativeHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle noNativeHandle = -1;
#endif

} // namespace Launcher
