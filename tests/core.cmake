# SPDX-License-Identifier: GPL-2.0-only
# The core's own pieces: texts from outside made fit to show.
tavren_test(OutsideText_test OutsideText_test.cpp LIBS launcher_core LABELS core)
