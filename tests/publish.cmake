# SPDX-License-Identifier: GPL-2.0-only
# The publisher's tool, run as a program with the real icepatch2calc, xdelta,
# patchelf, openssl, icepatch2server and icepatch2client.
tavren_test(TavrenPublish_test TavrenPublish_test.cpp LIBS launcher_release tavren_test_support LABELS core servers)
target_compile_definitions(TavrenPublish_test PRIVATE TAVREN_PUBLISH_PROGRAM="$<TARGET_FILE:tavren-publish>")
add_dependencies(TavrenPublish_test tavren-publish)

# A player's launcher without its window, with the publisher's key read when
# it starts: the tests that follow the publisher's and the operator's
# instructions run it as a player would.
add_executable(tavren_player_launcher walkthrough/PlayerLauncher.cpp walkthrough/PublisherKeyFromFile.cpp)
target_link_libraries(tavren_player_launcher PRIVATE launcher_patch)
tavren_warnings(tavren_player_launcher)

# The publisher's walk-through (docs/publisher-walkthrough.md), every command
# as written, and a player's launcher that applies its delta with the
# system's xdelta hidden.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME PublisherWalkthrough_test
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/walkthrough/PublisherWalkthrough_test.py)
set_tests_properties(PublisherWalkthrough_test PROPERTIES
  ENVIRONMENT "TAVREN_PUBLISH_PROGRAM=$<TARGET_FILE:tavren-publish>;TAVREN_PLAYER_LAUNCHER=$<TARGET_FILE:tavren_player_launcher>"
  LABELS "core;servers" TIMEOUT 300)
