# SPDX-License-Identifier: GPL-2.0-only
# The patch client's progress turned into window updates.
tavren_test(DialogPatcherFeedback_test DialogPatcherFeedback_test.cpp LIBS launcher_feedback tavren_test_support
            LABELS core)
