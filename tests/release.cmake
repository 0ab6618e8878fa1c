# SPDX-License-Identifier: GPL-2.0-only
# The release manifest: its text, the strict reader, keys and signatures (with
# the real openssl on the other side).
tavren_test(ReleaseManifest_test ReleaseManifest_test.cpp LIBS launcher_release LABELS core)
