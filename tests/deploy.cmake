# SPDX-License-Identifier: GPL-2.0-only
# The IceGrid deployment of the patch servers (deploy/icegrid): its script on
# loopback, used by the stock icepatch2client through the registry's locator,
# and by a player's launcher configured with the lines the script prints.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME IceGridDeployment_test COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/deploy/IceGridDeployment_test.py)
set_tests_properties(IceGridDeployment_test PROPERTIES LABELS servers TIMEOUT 300
  ENVIRONMENT "TAVREN_PLAYER_LAUNCHER=$<TARGET_FILE:tavren_player_launcher>")
