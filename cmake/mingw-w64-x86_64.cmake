# SPDX-License-Identifier: GPL-2.0-only
# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers, the
# posix thread model (std::thread and std::mutex need it).
#
# TAVREN_WINDOWS_PREFIX names the folder of the Windows libraries that
# scripts/windows-deps.sh builds (Qt, Ice, OpenSSL, bzip2); libraries and
# packages are looked for there and in MinGW's own folder only, never among
# the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${mingw}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${mingw}-windres)
set(CMAKE_AR /usr/bin/${mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${mingw}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${mingw}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${mingw}-objdump CACHE FILEPATH "")

# try_compile() projects get their own copy of these.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVREN_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw})
if(TAVREN_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TAVREN_WINDOWS_PREFIX})
  # The build's own programs (and ctest's tests) run under Wine, with the
  # prefix's DLLs.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh
      ${TAVREN_WINDOWS_PREFIX}/bin)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's CMake would otherwise hand the host's pkg-config results to a
# Windows build.
set(PKG_CONFIG_EXECUTABLE "" CACHE FILEPATH "" FORCE)
