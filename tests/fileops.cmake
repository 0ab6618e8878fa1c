# SPDX-License-Identifier: GPL-2.0-only
# File operations: the delta tool, comparison, in-use replacement.
tavren_test(DeltaApplication_test DeltaApplication_test.cpp LIBS launcher_fileops tavren_test_support
            LABELS core threaded)
tavren_test(FileCompare_test FileCompare_test.cpp LIBS launcher_fileops tavren_test_support LABELS core)
tavren_test(InUseReplacement_test InUseReplacement_test.cpp LIBS launcher_fileops tavren_test_support LABELS core)
