# Update runs against real icepatch2server processes.
tavren_test(PatchRun_test PatchRun_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers)
tavren_test(ServerFallback_test ServerFallback_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers)
tavren_test(Prepatch_test Prepatch_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers)
tavren_test(PatchSecurity_test PatchSecurity_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers)
tavren_test(ReplicaGroup_test ReplicaGroup_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers)
