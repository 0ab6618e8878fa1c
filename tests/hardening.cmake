# Faults during update runs, the window under load, and the real launcher ended
# in the middle of a run.
add_library(tavren_fault_support STATIC hardening/FaultScenario.cpp)
target_link_libraries(tavren_fault_support PUBLIC tavren_test_support)
tavren_warnings(tavren_fault_support)

tavren_test(FaultsNetwork_test FaultsNetwork_test.cpp LIBS tavren_fault_support LABELS core servers)
tavren_test(FaultsInstallation_test FaultsInstallation_test.cpp LIBS tavren_fault_support LABELS core servers)
tavren_test(FaultsWindow_test FaultsWindow_test.cpp LIBS tavren_fault_support launcher_window
            LABELS window servers threaded)
target_compile_definitions(FaultsWindow_test PRIVATE TAVREN_LAUNCHER_PROGRAM="$<TARGET_FILE:Launcher>")
add_dependencies(FaultsWindow_test Launcher)

add_library(tavren_load_support STATIC load/LoadWindow.cpp)
target_link_libraries(tavren_load_support PUBLIC tavren_fault_support launcher_window)
tavren_warnings(tavren_load_support)
tavren_test(UiLoad_test UiLoad_test.cpp LIBS tavren_load_support LABELS window threaded)

# The figures of the window under load: a program, not a test (speed goals are
# read from its output). scripts/ui-load.sh builds and runs it.
add_executable(ui_load load/UiLoadFigures.cpp)
target_link_libraries(ui_load PRIVATE tavren_load_support)
tavren_warnings(ui_load)

# ThreadSanitizer cannot see Qt's own locks: tell it how Qt orders the calls our
# code hands between threads, in every test program and in the launcher that
# the tests start.
if(TAVREN_SANITIZE MATCHES "thread")
  target_sources(tavren_test_support INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/sanitizers/QtHandOverOrder.cpp)
  target_sources(Launcher PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/sanitizers/QtHandOverOrder.cpp)
endif()
