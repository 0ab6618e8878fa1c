# SPDX-License-Identifier: GPL-2.0-only
# The installation's door: no file operation follows a link out of the root,
# resolved by the kernel or one component at a time.
tavren_test(InstallationConfinement_test InstallationConfinement_test.cpp LIBS launcher_installation LABELS core)
