tavren_test(PatchRun_test PatchRun_test.cpp LABELS core servers)
tavren_test(ServerFallback_test ServerFallback_test.cpp LABELS core servers)
tavren_test(Prepatch_test Prepatch_test.cpp LABELS core servers)
