tavren_test(RtfReader_test RtfReader_test.cpp LIBS launcher_window LABELS window)
