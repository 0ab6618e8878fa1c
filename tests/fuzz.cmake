# SPDX-License-Identifier: GPL-2.0-only
# Every input of a fuzz target's seed corpus replayed by the regular suite (and
# so under the sanitizers too): an input that once broke a target is kept
# there and stays a test.
set(TAVREN_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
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
tavren_fuzz_replay(rtf_reader RtfReader_fuzz.cpp launcher_rtf)
tavren_fuzz_replay(version_readers VersionReaders_fuzz.cpp tavren_fuzz_replay_support launcher_settings)
tavren_fuzz_replay(patch_configuration PatchConfiguration_fuzz.cpp tavren_fuzz_replay_support launcher_patch)
