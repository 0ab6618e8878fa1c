# SPDX-License-Identifier: GPL-2.0-only
# The tests of the Windows build, run under Wine by scripts/windows-tests.sh
# (ctest through the toolchain's emulator): the installation's door, the
# process start and the registry settings with Windows' own calls, and the
# platform-neutral tests of the engine's formats and of texts from outside.
#
# Qt Test writes its report through OutputDebugString when the program has no
# console, as under Wine with a pipe for stdout: each test also writes it to
# <build>/tests/reports/<test>.txt, which the script shows when a test fails.
set(report_folder ${CMAKE_CURRENT_BINARY_DIR}/reports)
file(MAKE_DIRECTORY ${report_folder})

# windows_test(<name> <source>... LIBS <library>...)
function(windows_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  tavren_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} -o ${report_folder}/${name}.txt,txt)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAVREN_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}"
    LABELS windows
    TIMEOUT 300)
endfunction()

# Plain Win32, so that it runs wherever it is copied without the prefix's DLLs.
add_executable(WindowsTestProgram windows/TestProgram.cpp)
target_link_options(WindowsTestProgram PRIVATE -municode -static-libgcc -static-libstdc++)
tavren_warnings(WindowsTestProgram)

windows_test(InstallationWindows_test windows/InstallationWindows_test.cpp LIBS launcher_fileops)
target_compile_definitions(InstallationWindows_test PRIVATE TAVREN_TEST_PROGRAM="$<TARGET_FILE:WindowsTestProgram>")
add_dependencies(InstallationWindows_test WindowsTestProgram)
windows_test(SettingsRegistry_test windows/SettingsRegistry_test.cpp LIBS launcher_settings)
windows_test(GameClientWindows_test windows/GameClientWindows_test.cpp LIBS launcher_client)
target_compile_definitions(GameClientWindows_test PRIVATE TAVREN_TEST_PROGRAM="$<TARGET_FILE:WindowsTestProgram>")
add_dependencies(GameClientWindows_test WindowsTestProgram)

find_package(BZip2 REQUIRED)
windows_test(EngineFormats_test EngineFormats_test.cpp LIBS launcher_engine BZip2::BZip2)
windows_test(OutsideText_test OutsideText_test.cpp LIBS launcher_core)

# One headless update run, started under Wine by scripts/windows/update-run.sh
# against a Linux icepatch2server.
add_executable(WindowsPatchRun windows/WindowsPatchRun.cpp)
target_link_libraries(WindowsPatchRun PRIVATE launcher_patch)
tavren_warnings(WindowsPatchRun)
