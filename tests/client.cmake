# The process layer, the game client launch with its watcher, and the delta tool.
tavren_test(ChildProcess_test ChildProcess_test.cpp LIBS launcher_core LABELS core threaded)
tavren_test(GameClient_test GameClient_test.cpp LIBS launcher_core LABELS core threaded)
tavren_test(DeltaApplication_test DeltaApplication_test.cpp LIBS launcher_core LABELS core threaded)
tavren_test(GameClientWindow_test GameClientWindow_test.cpp LIBS launcher_window LABELS core threaded)
