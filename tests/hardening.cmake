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
tavren_loads_patch_engine(ui_load)
tavren_warnings(ui_load)

# ThreadSanitizer cannot see Qt's own locks: tell it how Qt orders the calls our
# code hands between threads, in every test program and in the launcher that
# the tests start.
if(TAVREN_SANITIZE MATCHES "thread")
  target_sources(tavren_test_support INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/sanitizers/QtHandOverOrder.cpp)
  target_sources(Launcher PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/sanitizers/QtHandOverOrder.cpp)
endif()

# Every input of a fuzz target's seed corpus replayed by the regular suite (and
# so under the sanitizers too): an input that once broke a target is kept
# there and stays a test.
set(TAVREN_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
function(tavren_fuzz_replay name source)
  add_executable(${name}_replay ${TAVREN_FUZZ_DIR}/ReplayMain.cpp ${TAVREN_FUZZ_DIR}/${source})
  target_link_libraries(${name}_replay PRIVATE ${ARGN})
  target_include_directories(${name}_replay PRIVATE ${TAVREN_FUZZ_DIR})
  tavren_warnings(${name}_replay)
  add_test(NAME FuzzCorpus_${name} COMMAND ${name}_replay ${TAVREN_FUZZ_DIR}/corpus/${name})
  set_tests_properties(FuzzCorpus_${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "fuzz" TIMEOUT 300)
endfunction()
add_library(tavren_fuzz_replay_support STATIC ${TAVREN_FUZZ_DIR}/FuzzSupport.cpp)
target_link_libraries(tavren_fuzz_replay_support PUBLIC launcher_core)
tavren_warnings(tavren_fuzz_replay_support)
tavren_fuzz_replay(rtf_reader RtfReader_fuzz.cpp launcher_window)
tavren_fuzz_replay(version_readers VersionReaders_fuzz.cpp tavren_fuzz_replay_support)
tavren_fuzz_replay(patch_configuration PatchConfiguration_fuzz.cpp tavren_fuzz_replay_support)
