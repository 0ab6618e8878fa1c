# SPDX-License-Identifier: GPL-2.0-only
# The news view's RTF reader, against reference files in fixtures/rtf; one case
# shows a document in the view the window uses.
tavren_test(RtfReader_test RtfReader_test.cpp LIBS launcher_rtf Qt6::Widgets LABELS window)
