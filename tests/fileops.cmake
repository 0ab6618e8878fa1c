tavren_test(FileCompare_test FileCompare_test.cpp LABELS core)
