# SPDX-License-Identifier: GPL-2.0-only
# The game client launch with its watcher, alone and from the window.
tavren_test(GameClient_test GameClient_test.cpp LIBS launcher_client tavren_test_support LABELS core threaded)
tavren_test(GameClientWindow_test GameClientWindow_test.cpp LIBS launcher_window tavren_test_support
            LABELS core threaded)
tavren_loads_patch_module(GameClientWindow_test)
