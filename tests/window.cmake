# The window, its bridge, the settings and the player's actions.
tavren_test(Form1Layout_test Form1Layout_test.cpp LIBS launcher_window LABELS window)
tavren_test(Form1Bridge_test Form1Bridge_test.cpp LIBS launcher_window LABELS window threaded)
tavren_test(HandOver_test HandOver_test.cpp LIBS launcher_window LABELS window threaded)
tavren_test(Settings_test Settings_test.cpp LIBS launcher_window LABELS window)

add_executable(Form1Host hosts/Form1Host.cpp)
target_link_libraries(Form1Host PRIVATE launcher_window)
tavren_loads_patch_engine(Form1Host)
tavren_warnings(Form1Host)
tavren_test(Form1Actions_test Form1Actions_test.cpp LIBS launcher_window LABELS window)
target_compile_definitions(Form1Actions_test PRIVATE TAVREN_FORM1_HOST="$<TARGET_FILE:Form1Host>")
add_dependencies(Form1Actions_test Form1Host)
tavren_test(Form1EndToEnd_test Form1EndToEnd_test.cpp LIBS launcher_window LABELS window servers)

# Takes the README's picture of the window (scripts/screenshot.sh).
add_executable(WindowShot hosts/WindowShot.cpp)
target_link_libraries(WindowShot PRIVATE launcher_window)
tavren_loads_patch_engine(WindowShot)
tavren_warnings(WindowShot)
tavren_test(FirstFrame_test FirstFrame_test.cpp LIBS tavren_fault_support launcher_window LABELS window threaded)
