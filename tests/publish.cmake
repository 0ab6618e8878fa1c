# SPDX-License-Identifier: GPL-2.0-only
# The publisher's tool, run as a program with the real icepatch2calc, xdelta,
# openssl, icepatch2server and icepatch2client.
tavren_test(TavrenPublish_test TavrenPublish_test.cpp LIBS launcher_release tavren_test_support LABELS core servers)
target_compile_definitions(TavrenPublish_test PRIVATE TAVREN_PUBLISH_PROGRAM="$<TARGET_FILE:tavren-publish>")
add_dependencies(TavrenPublish_test tavren-publish)
