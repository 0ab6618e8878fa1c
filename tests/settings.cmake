# SPDX-License-Identifier: GPL-2.0-only
# The installed version readers. The settings key is tested through the window
# that loads and saves it (window.cmake).
tavren_test(VersionReaders_test VersionReaders_test.cpp LIBS launcher_settings tavren_test_support LABELS core)
