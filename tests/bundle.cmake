# SPDX-License-Identifier: GPL-2.0-only
# The Linux bundle, packed by cpack and run from where it is unpacked. The next
# release of the launcher that its self-update delivers is this launcher with
# another release number: the one file that holds it, built again.
add_executable(LauncherNextRelease ${PROJECT_SOURCE_DIR}/launcher/main.cpp
                                   ${PROJECT_SOURCE_DIR}/launcher/window/Form1Title.cpp)
target_link_libraries(LauncherNextRelease PRIVATE launcher_window)
target_compile_definitions(LauncherNextRelease PRIVATE TAVREN_RELEASE="10434")
tavren_warnings(LauncherNextRelease)

tavren_test(Bundle_test Bundle_test.cpp LIBS tavren_fault_support launcher_fileops LABELS bundle servers)
target_compile_definitions(Bundle_test PRIVATE
  TAVREN_CPACK="${CMAKE_CPACK_COMMAND}"
  TAVREN_BUILD_DIR="${PROJECT_BINARY_DIR}"
  TAVREN_NEXT_LAUNCHER="$<TARGET_FILE:LauncherNextRelease>"
  TAVREN_PATCH_MODULE="$<TARGET_FILE:TavrenPatch>"
  TAVREN_HIDE_SYSTEM_LIBRARIES="${CMAKE_CURRENT_SOURCE_DIR}/support/hide-system-libraries.sh"
  TAVREN_PUBLISH_PROGRAM="$<TARGET_FILE:tavren-publish>")
add_dependencies(Bundle_test Launcher TavrenPatch LauncherNextRelease tavren-publish)
