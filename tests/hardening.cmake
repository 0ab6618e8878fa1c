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
