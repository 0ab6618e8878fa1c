# SPDX-License-Identifier: GPL-2.0-only
# Update runs against real icepatch2server processes.
# These two serve on the built-in endpoints' fixed ports.
tavren_test(PatchRun_test PatchRun_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers OWN_NETWORK)
tavren_test(ServerFallback_test ServerFallback_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers)
tavren_test(Prepatch_test Prepatch_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers)
tavren_test(PatchSecurity_test PatchSecurity_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers
            OWN_NETWORK)
tavren_test(ReplicaGroup_test ReplicaGroup_test.cpp LIBS launcher_patch tavren_test_support LABELS core servers)
# The patch run through the IceGrid deployment of deploy/icegrid, started by
# its script: a replica lost during a download, all replicas lost, the
# registry lost.
tavren_test(ReplicaGroupFailover_test ReplicaGroupFailover_test.cpp LIBS launcher_patch tavren_test_support
            LABELS servers)
target_compile_definitions(ReplicaGroupFailover_test PRIVATE
                           TAVREN_START_LOCAL="${PROJECT_SOURCE_DIR}/deploy/icegrid/start-local.sh")
# The launcher's own files in whole runs: the swap on a full disk (a tmpfs,
# as root) and cut short, removal on, a verification pass cut short.
tavren_test(LauncherOwnFiles_test LauncherOwnFiles_test.cpp LIBS tavren_fault_support LABELS core servers)
