# SPDX-License-Identifier: GPL-2.0-only
# Run by `cmake --install` after every file is in place: strips every program
# and library and checks that each DLL that a program, library or plugin of the
# bundle imports is in the bundle's folder or part of Windows itself.

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${root}")
  message(FATAL_ERROR "install the Windows bundle into an absolute path, not ${root}")
endif()

# The libraries come with their symbols (the MinGW runtime with all of its
# debugging information); the player needs none of them.
file(GLOB_RECURSE binaries "${root}/*.exe" "${root}/*.dll")
foreach(binary ${binaries})
  execute_process(COMMAND "${TAVREN_STRIP}" --strip-unneeded "${binary}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${binary}")
  endif()
endforeach()

# What every Windows since 7 has. Anything else must come with the bundle.
set(windows_libraries
  "^api-ms-win-" "^ext-ms-"
  "^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|ws2_32|iphlpapi|rpcrt4)\\.dll$"
  "^(dbghelp|shlwapi|secur32|crypt32|msvcrt|winmm|version|netapi32|userenv|uxtheme|dwmapi|imm32)\\.dll$"
  "^(setupapi|wtsapi32|bcrypt|mpr|authz|ntdll|d3d9|d3d11|dxgi|d2d1|dwrite|winspool\\.drv|dnsapi)\\.dll$"
  "^(shcore|uiautomationcore|normaliz|cfgmgr32|wininet|winhttp)\\.dll$")

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${TAVREN_OBJDUMP}")

file(GLOB libraries "${root}/*.dll")
file(GLOB plugins "${root}/plugins/*/*.dll")
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${root}/Launcher.exe"
  LIBRARIES ${libraries}
  MODULES ${plugins}
  DIRECTORIES "${root}"
  PRE_EXCLUDE_REGEXES ${windows_libraries}
  RESOLVED_DEPENDENCIES_VAR found
  UNRESOLVED_DEPENDENCIES_VAR missing)
# Windows compares DLL names without regard to case, and CMake reports them in
# lower case; the bundle's own files keep their makers' spelling.
file(GLOB bundled RELATIVE "${root}" "${root}/*.dll")
string(TOLOWER "${bundled}" bundled)
list(REMOVE_ITEM missing ${bundled})
if(missing)
  message(FATAL_ERROR "the bundle lacks DLLs its files import: ${missing}")
endif()
foreach(library ${found})
  get_filename_component(directory "${library}" DIRECTORY)
  if(NOT directory STREQUAL root)
    message(FATAL_ERROR "the bundle's files import ${library}, which is not in the bundle")
  endif()
endforeach()
