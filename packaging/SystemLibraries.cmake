# SPDX-License-Identifier: GPL-2.0-only
# The libraries the bundle takes from the player's system: each soname below is
# the same on every x86-64 desktop distribution with glibc 2.35 or later
# (Debian 12, Ubuntu 22.04 and later, Fedora, Arch, openSUSE), and most must
# come from there anyway (the C runtime, the graphics drivers). Everything else
# the launcher, its module and Qt's plugins need is copied into the bundle
# (BundleLibraries.cmake), and the packaging checks both ways that this holds
# (BundleChecks.cmake).
#
# Left out on purpose, so bundled:
#   libicu*.so.72       ICU's soname is its release: 70 on Ubuntu 22.04, 72 on
#                       Debian 12, others on Fedora and Arch
#   libbz2.so.1.0       Debian's and Arch's name; Fedora and openSUSE call it libbz2.so.1
#   libjpeg.so.62       Arch's libjpeg-turbo is libjpeg.so.8
#   libIce*, libQt6*    a Debian 12 desktop has neither (GNOME and Plasma there use GTK and Qt 5)
#   libpcre2-16, libdouble-conversion, libmd4c, libb2, libgomp, the xcb-util
#                       libraries: Qt's own needs, not part of every desktop
set(TAVREN_SYSTEM_SONAMES
  # glibc 2.35 and the GCC 12 runtime (see the baseline in CMakeLists.txt)
  ld-linux-x86-64.so.2 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1
  libstdc++.so.6 libgcc_s.so.1
  # X11 and xcb
  libX11.so.6 libX11-xcb.so.1 libSM.so.6 libICE.so.6 libXcursor.so.1
  libxcb.so.1 libxcb-randr.so.0 libxcb-render.so.0 libxcb-shm.so.0 libxcb-sync.so.1 libxcb-xfixes.so.0
  libxcb-xkb.so.1 libxkbcommon.so.0 libxkbcommon-x11.so.0
  # OpenGL through glvnd: the drivers must match the machine
  libEGL.so.1 libGL.so.1 libGLX.so.0 libOpenGL.so.0
  # Fonts and images
  libfontconfig.so.1 libfreetype.so.6 libharfbuzz.so.0 libpng16.so.16
  # GLib, D-Bus, systemd's journal
  libglib-2.0.so.0 libgthread-2.0.so.0 libdbus-1.so.3 libsystemd.so.0
  # Compression
  libz.so.1 libzstd.so.1 liblzma.so.5 liblz4.so.1
  # What the libraries above bring in themselves (the loader finds them where
  # it found those): X11's, GLib's, fontconfig's and systemd's own needs
  libXau.so.6 libXdmcp.so.6 libpcre2-8.so.0 libexpat.so.1 libgraphite2.so.3 libbrotlidec.so.1 libbrotlicommon.so.1
  libcap.so.2 libgcrypt.so.20 libgpg-error.so.0 libuuid.so.1 libbsd.so.0 libmd.so.0
  # OpenSSL 3: from the system, never shipped (README, "Licence")
  libssl.so.3 libcrypto.so.3)

# The same as regular expressions on a soname: what tavren-publish leaves out
# beside a release's delta tool, and what the bundle does not copy in. The
# kernel's vDSO shows in ldd's list too.
set(TAVREN_SYSTEM_LIBRARIES "^linux-vdso\\.so")
foreach(soname ${TAVREN_SYSTEM_SONAMES})
  string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${soname}")
  list(APPEND TAVREN_SYSTEM_LIBRARIES "^${pattern}$")
endforeach()

# The oldest C and C++ runtimes the bundle runs on: Ubuntu 22.04's glibc and
# GCC 12's libstdc++ (which Ubuntu 22.04 has as well).
set(TAVREN_GLIBC_BASELINE 2.35)
set(TAVREN_GLIBCXX_BASELINE 3.4.30)
set(TAVREN_CXXABI_BASELINE 1.3.13)
