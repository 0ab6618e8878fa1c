# What every Debian 12 desktop has, and what must come from the system anyway:
# the C and C++ runtimes, the X11 and graphics stack (drivers must match the
# machine), fonts, GLib, D-Bus, compression, OpenSSL and ICU (which libxml2
# brings). A library that matches none of these patterns (regular expressions
# on its soname) is carried: by the bundle beside the launcher, and by a
# release beside its delta tool (tavren-publish). The xcb-util libraries and
# the shape extension are not part of every desktop, so Qt's xcb platform gets
# them.
set(TAVREN_SYSTEM_LIBRARIES
  "^ld-linux" "^linux-vdso\\.so" "^libc\\.so" "^libm\\.so" "^libdl\\.so" "^libpthread\\.so" "^librt\\.so"
  "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
  "^libX11\\.so" "^libX11-xcb\\.so" "^libXau\\.so" "^libXdmcp\\.so" "^libICE\\.so" "^libSM\\.so"
  "^libxcb\\.so" "^libxcb-(randr|render|shm|sync|xfixes|xkb)\\.so" "^libxkbcommon(-x11)?\\.so"
  "^libEGL\\.so" "^libGL" "^libOpenGL\\.so"
  "^libfontconfig\\.so" "^libfreetype\\.so" "^libharfbuzz\\.so" "^libgraphite2\\.so" "^libpng16\\.so"
  "^libjpeg\\.so" "^libexpat\\.so" "^libbrotli"
  "^libglib-2\\.0\\.so" "^libgthread-2\\.0\\.so" "^libpcre2-8\\.so" "^libdbus-1\\.so" "^libsystemd\\.so"
  "^libcap\\.so" "^libgcrypt\\.so" "^libgpg-error\\.so" "^libuuid\\.so" "^libbsd\\.so" "^libmd\\.so"
  "^libz\\.so" "^libbz2\\.so" "^liblzma\\.so" "^libzstd\\.so" "^liblz4\\.so"
  "^libssl\\.so" "^libcrypto\\.so" "^libicu")
