# SPDX-License-Identifier: GPL-2.0-only
# The window, its bridge, the settings and the player's actions. The window
# starts a patch run once it is shown, so each of these programs gets the patch
# engine module beside it.
function(tavren_window_test name)
  tavren_test(${name} ${ARGN})
  tavren_loads_patch_module(${name})
endfunction()

tavren_window_test(Form1Layout_test Form1Layout_test.cpp LIBS launcher_window tavren_test_support LABELS window)
tavren_window_test(Form1Bridge_test Form1Bridge_test.cpp LIBS launcher_window tavren_test_support
                   LABELS window threaded)
tavren_window_test(HandOver_test HandOver_test.cpp LIBS launcher_window tavren_test_support LABELS window threaded)
tavren_window_test(PaintPacer_test PaintPacer_test.cpp LIBS launcher_window tavren_test_support
                   LABELS window threaded)
tavren_window_test(Settings_test Settings_test.cpp LIBS launcher_window tavren_test_support LABELS window)
tavren_window_test(Form1EndToEnd_test Form1EndToEnd_test.cpp LIBS launcher_window tavren_test_support
                   LABELS window servers)
tavren_window_test(FirstFrame_test FirstFrame_test.cpp LIBS launcher_window tavren_fault_support
                   LABELS window threaded)

# The window in a process of its own, for the actions that end the program.
add_executable(Form1Host hosts/Form1Host.cpp)
target_link_libraries(Form1Host PRIVATE launcher_window)
tavren_loads_patch_module(Form1Host)
tavren_warnings(Form1Host)
tavren_window_test(Form1Actions_test Form1Actions_test.cpp LIBS launcher_window tavren_test_support LABELS window)
target_compile_definitions(Form1Actions_test PRIVATE TAVREN_FORM1_HOST="$<TARGET_FILE:Form1Host>")
add_dependencies(Form1Actions_test Form1Host)

# Takes the README's picture of the window (scripts/screenshot.sh).
add_executable(WindowShot hosts/WindowShot.cpp)
target_link_libraries(WindowShot PRIVATE launcher_window)
tavren_loads_patch_module(WindowShot)
tavren_warnings(WindowShot)

# The game client as a Windows program, through the real wine: a program built
# by the MinGW compiler in the test, one Wine prefix shared by every case.
tavren_window_test(GameClientWine_test GameClientWine_test.cpp LIBS launcher_window tavren_test_support
                   LABELS window wine threaded)
