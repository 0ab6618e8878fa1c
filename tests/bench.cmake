tavren_test(PaintPacer_test PaintPacer_test.cpp LIBS launcher_window LABELS window threaded)
