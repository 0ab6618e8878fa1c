tavren_test(FileCompare_test FileCompare_test.cpp LABELS core)
tavren_test(InUseReplacement_test InUseReplacement_test.cpp LABELS core)
tavren_test(VersionReaders_test VersionReaders_test.cpp LABELS core)
