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
# The news reader: its code pages through Windows' own converters.
windows_test(RtfReader_test RtfReader_test.cpp LIBS launcher_rtf Qt6::Widgets)

# One headless update run, started under Wine by scripts/windows/update-run.sh
# against a Linux icepatch2server.
add_executable(WindowsPatchRun windows/WindowsPatchRun.cpp)
target_link_libraries(WindowsPatchRun PRIVATE launcher_patch)
tavren_warnings(WindowsPatchRun)

# The engine against a patch server that lies, served from inside the test
# (Ice under Wine on 127.0.0.1): what the Linux tests' support needs of it.
find_package(Qt6 REQUIRED COMPONENTS Network)
find_package(OpenSSL 1.1.1 REQUIRED COMPONENTS Crypto)
add_library(tavren_windows_engine_support STATIC
  support/CallList.cpp
  support/EventWait.cpp
  support/FileEntries.cpp
  support/GameRelease.cpp
  support/HostileFileServer.cpp
  support/PatchServer.cpp
  support/RecordingWindow.cpp
  support/Sandbox.cpp
  support/SilentLocator.cpp
  support/StubPrograms.cpp
  support/TestCertificates.cpp
  support/TreeState.cpp
  hardening/FaultScenario.cpp
)
target_link_libraries(tavren_windows_engine_support PUBLIC launcher_patch Qt6::Test Qt6::Network TavrenIce
                      PRIVATE BZip2::BZip2 OpenSSL::Crypto)
target_include_directories(tavren_windows_engine_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
tavren_warnings(tavren_windows_engine_support)
windows_test(EngineHostile_test EngineHostile_test.cpp LIBS tavren_windows_engine_support)
set_tests_properties(EngineHostile_test PROPERTIES TIMEOUT 200)
# Large downloads cut short and resumed: the kept parts through the Windows door.
windows_test(EngineResume_test EngineResume_test.cpp LIBS tavren_windows_engine_support)
target_compile_definitions(EngineResume_test PRIVATE TAVREN_HEADLESS_PATCH_RUN="$<TARGET_FILE:WindowsPatchRun>")
add_dependencies(EngineResume_test WindowsPatchRun)
set_tests_properties(EngineResume_test PROPERTIES TIMEOUT 300)

# Takes the picture of the window under Wine (scripts/screenshot.sh --windows).
add_executable(WindowShot hosts/WindowShot.cpp)
target_link_libraries(WindowShot PRIVATE launcher_window)
tavren_loads_patch_module(WindowShot)
tavren_warnings(WindowShot)
