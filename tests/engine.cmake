# SPDX-License-Identifier: GPL-2.0-only
# The patch engine: its formats and checks alone, and whole runs of it against
# real icepatch2server processes.
find_package(BZip2 REQUIRED)
tavren_test(EngineFormats_test EngineFormats_test.cpp LIBS launcher_engine BZip2::BZip2 LABELS core)
tavren_test(EnginePatcher_test EnginePatcher_test.cpp LIBS launcher_patch tavren_test_support BZip2::BZip2
            LABELS core servers threaded)
