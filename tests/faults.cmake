# Faults during update runs, the window under load, and the real launcher ended
# in the middle of a run.
tavren_test(FaultsNetwork_test FaultsNetwork_test.cpp LIBS tavren_fault_support LABELS core servers)
tavren_test(FaultsInstallation_test FaultsInstallation_test.cpp LIBS tavren_fault_support LABELS core servers)
tavren_test(FaultsWindow_test FaultsWindow_test.cpp LIBS tavren_fault_support launcher_window
            LABELS window servers threaded)
tavren_loads_patch_engine(FaultsWindow_test)
target_compile_definitions(FaultsWindow_test PRIVATE TAVREN_LAUNCHER_PROGRAM="$<TARGET_FILE:Launcher>")
add_dependencies(FaultsWindow_test Launcher)

tavren_test(UiLoad_test UiLoad_test.cpp LIBS tavren_load_support LABELS window threaded)
tavren_loads_patch_engine(UiLoad_test)

# The figures of the window under load: a program, not a test (speed goals are
# read from its output). scripts/ui-load.sh builds and runs it.
add_executable(ui_load load/UiLoadFigures.cpp)
target_link_libraries(ui_load PRIVATE tavren_load_support)
tavren_loads_patch_engine(ui_load)
tavren_warnings(ui_load)
