# SPDX-License-Identifier: GPL-2.0-only
# Programs started without a shell, waited for with a bound, and stopped.
tavren_test(ChildProcess_test ChildProcess_test.cpp LIBS launcher_process tavren_test_support LABELS core threaded)
