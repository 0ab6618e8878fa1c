# SPDX-License-Identifier: GPL-2.0-only
# Run by `cmake --install` after the products and plugins are in place: copies
# in every library they need that is not one of the system's stable libraries,
# strips the products and gives every ELF file of the bundle a RUNPATH into the
# bundle. Then checks the bundle (BundleChecks.cmake) and writes its licences
# (BundleLicences.cmake).

# Install scripts run under the old policies; these take the project's.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(NOT TAVREN_PATCHELF)
  message(FATAL_ERROR "patchelf is needed to make the bundle (Debian: apt-get install patchelf)")
endif()

# What the system provides (SystemLibraries.cmake), each by its exact soname;
# anything else is bundled.
include(${CMAKE_CURRENT_LIST_DIR}/SystemLibraries.cmake)

file(GLOB plugins "${root}/plugins/*/*.so")
foreach(product Launcher libTavrenPatch.so)
  execute_process(COMMAND "${TAVREN_STRIP}" --strip-unneeded "${root}/${product}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${root}/${product}")
  endif()
endforeach()

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${root}/Launcher" "${root}/xdelta"
  LIBRARIES "${root}/libTavrenPatch.so" ${TAVREN_EXTRA_LIBRARIES}
  MODULES ${plugins}
  PRE_EXCLUDE_REGEXES ${TAVREN_SYSTEM_LIBRARIES}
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
set_runpath("$ORIGIN" "${root}/Launcher" "${root}/libTavrenPatch.so" "${root}/xdelta" ${libraries})
set_runpath("$ORIGIN/../.." ${plugins})

# The source of each bundled library, for its licence.
set(bundled_sources ${needed} ${TAVREN_EXTRA_LIBRARIES})
include(${CMAKE_CURRENT_LIST_DIR}/BundleChecks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/BundleLicences.cmake)
cmake_policy(POP)
