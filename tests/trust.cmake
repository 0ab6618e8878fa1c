# SPDX-License-Identifier: GPL-2.0-only
# A launcher built with a publisher's key, made at build time for the tests,
# against releases made by the real tavren-publish and served by real
# icepatch2server processes.
tavren_generated_publisher_key(tavren_signed_test_key ${CMAKE_CURRENT_BINARY_DIR}/signed-test-key)

tavren_test(SignedRelease_test SignedRelease_test.cpp $<TARGET_OBJECTS:tavren_signed_test_key>
            LIBS launcher_patch launcher_client tavren_test_support LABELS core servers)
target_compile_definitions(SignedRelease_test PRIVATE TAVREN_PUBLISH_PROGRAM="$<TARGET_FILE:tavren-publish>"
                           TAVREN_SIGNED_TEST_KEY_DIRECTORY="${CMAKE_CURRENT_BINARY_DIR}/signed-test-key")
add_dependencies(SignedRelease_test tavren-publish)
