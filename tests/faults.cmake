# SPDX-License-Identifier: GPL-2.0-only
# Faults during update runs, the window under load, and the real launcher ended
# in the middle of a run or while the game client runs.
tavren_test(FaultsNetwork_test FaultsNetwork_test.cpp LIBS tavren_fault_support LABELS core servers)
tavren_test(FaultsInstallation_test FaultsInstallation_test.cpp LIBS tavren_fault_support LABELS core servers)
tavren_test(FaultsWindow_test FaultsWindow_test.cpp LIBS tavren_fault_support launcher_window
            LABELS window servers threaded)
tavren_loads_patch_module(FaultsWindow_test)
# The player's hand that presses the real launcher's start button, loaded by
# Qt's test automation hook (hosts/PlayerHand.cpp): it has to be called
# qttestability and lie in a directory of its own on the library search path.
add_library(tavren_player_hand SHARED hosts/PlayerHand.cpp)
target_link_libraries(tavren_player_hand PRIVATE Qt6::Widgets)
set_target_properties(tavren_player_hand PROPERTIES
  OUTPUT_NAME qttestability
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/player-hand)
tavren_warnings(tavren_player_hand)
target_compile_definitions(FaultsWindow_test PRIVATE TAVREN_LAUNCHER_PROGRAM="$<TARGET_FILE:Launcher>"
                           TAVREN_PLAYER_HAND_DIRECTORY="$<TARGET_FILE_DIR:tavren_player_hand>")
add_dependencies(FaultsWindow_test Launcher tavren_player_hand)

tavren_test(UiLoad_test UiLoad_test.cpp LIBS tavren_load_support LABELS window threaded)
tavren_loads_patch_module(UiLoad_test)

# The figures of the window under load: a program, not a test (speed goals are
# read from its output). scripts/ui-load.sh builds and runs it.
add_executable(ui_load load/UiLoadFigures.cpp)
target_link_libraries(ui_load PRIVATE tavren_load_support)
tavren_loads_patch_module(ui_load)
tavren_warnings(ui_load)

# The patch engine against a file server that lies (support/HostileFileServer),
# in one program with a table of cases.
tavren_test(EngineHostile_test EngineHostile_test.cpp LIBS tavren_engine_test_support LABELS core servers threaded)
set_tests_properties(EngineHostile_test PROPERTIES TIMEOUT 120)
# Update runs killed at points spread over the run, or stopped by a refused
# write, then repaired by the next run.
tavren_test(EngineInterruption_test EngineInterruption_test.cpp LIBS tavren_engine_test_support
            LABELS core servers threaded)
target_compile_definitions(EngineInterruption_test PRIVATE TAVREN_HEADLESS_PATCH_RUN="$<TARGET_FILE:HeadlessPatchRun>"
                           TAVREN_WATCHED_PATCH_RUN="$<TARGET_FILE:HeadlessPatchRunWatched>")
add_dependencies(EngineInterruption_test HeadlessPatchRun HeadlessPatchRunWatched)
set_tests_properties(EngineInterruption_test PROPERTIES TIMEOUT 120)
# Large downloads cut short in several ways, then resumed by the next run.
tavren_test(EngineResume_test EngineResume_test.cpp LIBS tavren_engine_test_support LABELS core servers threaded)
target_compile_definitions(EngineResume_test PRIVATE TAVREN_HEADLESS_PATCH_RUN="$<TARGET_FILE:HeadlessPatchRun>")
add_dependencies(EngineResume_test HeadlessPatchRun)
set_tests_properties(EngineResume_test PROPERTIES TIMEOUT 180)
# The launcher's update run and the stock icepatch2client taking turns on one
# installation.
tavren_test(EngineStockAlternation_test EngineStockAlternation_test.cpp LIBS tavren_engine_test_support
            LABELS core servers threaded)
set_tests_properties(EngineStockAlternation_test PROPERTIES TIMEOUT 120)
