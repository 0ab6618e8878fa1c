# Run by `cmake --install` after the products and plugins are in place: copies
# in every library they need that a Debian 12 desktop does not have, strips the
# products and gives every ELF file of the bundle a RUNPATH into the bundle.

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(NOT TAVREN_PATCHELF)
  message(FATAL_ERROR "patchelf is needed to make the bundle (Debian: apt-get install patchelf)")
endif()

# What every Debian 12 desktop has, and what must come from the system anyway:
# the C and C++ runtimes, the X11 and graphics stack (drivers must match the
# machine), fonts, GLib, D-Bus, compression, OpenSSL and ICU (which libxml2
# brings). Anything else is bundled. The xcb-util libraries and the shape
# extension are not part of every desktop, so Qt's xcb platform gets them.
set(system_libraries
  "^ld-linux" "^libc\\.so" "^libm\\.so" "^libdl\\.so" "^libpthread\\.so" "^librt\\.so"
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

file(GLOB plugins "${root}/plugins/*/*.so")
foreach(product Launcher libTavrenPatch.so)
  execute_process(COMMAND "${TAVREN_STRIP}" --strip-unneeded "${root}/${product}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${root}/${product}")
  endif()
endforeach()

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${root}/Launcher"
  LIBRARIES "${root}/libTavrenPatch.so" ${TAVREN_EXTRA_LIBRARIES}
  MODULES ${plugins}
  PRE_EXCLUDE_REGEXES ${system_libraries}
  RESOLVED_DEPENDENCIES_VAR needed
  UNRESOLVED_DEPENDENCIES_VAR missing)
if(missing)
  message(FATAL_ERROR "the bundle's libraries cannot all be found: ${missing}")
endif()

# Each under its soname, as a plain file: the loader looks for nothing else.
set(libraries "")
foreach(library ${needed} ${TAVREN_EXTRA_LIBRARIES})
  get_filename_component(name "${library}" NAME)
  file(COPY_FILE "${library}" "${root}/${name}")
  file(CHMOD "${root}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND libraries "${root}/${name}")
endforeach()

function(set_runpath runpath)
  foreach(file ${ARGN})
    execute_process(COMMAND "${TAVREN_PATCHELF}" --set-rpath "${runpath}" "${file}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "patchelf could not set the RUNPATH of ${file}")
    endif()
  endforeach()
endfunction()
set_runpath("$ORIGIN" "${root}/Launcher" "${root}/libTavrenPatch.so" ${libraries})
set_runpath("$ORIGIN/../.." ${plugins})
