tavren_test(FileCompare_test FileCompare_test.cpp LABELS core)
tavren_test(InUseReplacement_test InUseReplacement_test.cpp LABELS core)
