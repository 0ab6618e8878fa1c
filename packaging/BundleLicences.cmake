# SPDX-License-Identifier: GPL-2.0-only
# Included by BundleLibraries.cmake once the bundle is complete and checked.
# Writes the bundle's licences from the packages its files came from, as
# Debian records them: licenses/<source package>.copyright (Debian's copyright
# file), licenses/common-licenses/<name> (the full licence texts those files
# refer to), licenses/Tavren-Launcher.LICENSE, and THIRD-PARTY.md naming each
# shipped file with its package, version and licence, what the bundle takes
# from the player's system, and the delta tool the launcher runs.
#
# Inputs: root, bundled_sources (the libraries copied in, as found on this
# machine), system_needed (the system sonames the bundle's files need), and
# from the install step TAVREN_DPKG_QUERY, TAVREN_LICENSE_FILE,
# TAVREN_QT_PLUGIN_SOURCES, TAVREN_DELTA_TOOL, TAVREN_LIBRARY_ARCHITECTURE.

if(NOT TAVREN_DPKG_QUERY)
  message(FATAL_ERROR "the bundle's licences are taken from Debian's package records: dpkg-query is needed")
endif()

set(licences "${root}/licenses")
file(REMOVE_RECURSE "${licences}")
file(MAKE_DIRECTORY "${licences}/common-licenses")
file(COPY_FILE "${TAVREN_LICENSE_FILE}" "${licences}/Tavren-Launcher.LICENSE")

# The Debian package that installed a file: its name (with the architecture, as
# dpkg names it) in `package`. Libraries are found under /lib and /usr/lib
# alike and through their links, but registered under one path only.
function(debian_package path package)
  get_filename_component(real "${path}" REALPATH)
  set(candidates "${path}" "${real}")
  foreach(candidate "${path}" "${real}")
    if(candidate MATCHES "^/usr(/lib/.*)$")
      list(APPEND candidates "${CMAKE_MATCH_1}")
    elseif(candidate MATCHES "^/lib/")
      list(APPEND candidates "/usr${candidate}")
    endif()
  endforeach()
  foreach(candidate ${candidates})
    execute_process(COMMAND "${TAVREN_DPKG_QUERY}" -S "${candidate}" OUTPUT_VARIABLE owner ERROR_QUIET
                    RESULT_VARIABLE failed)
    if(NOT failed AND owner MATCHES "^([^,: ]+(:[a-z0-9]+)?)[,:]")
      set(${package} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no Debian package owns ${path}: its licence cannot be named")
endfunction()

# What Debian says of a package: its source package, version, the licence of
# the copyright file's "Files: *" paragraph (or `unsummarised` where the file
# does not use the machine-readable format), and that file.
function(describe_package package)
  execute_process(COMMAND "${TAVREN_DPKG_QUERY}" -W "-f=\${source:Package}\t\${Version}" "${package}"
                  OUTPUT_VARIABLE record RESULT_VARIABLE failed)
  if(failed OR NOT record MATCHES "^([^\t]+)\t(.+)$")
    message(FATAL_ERROR "dpkg-query knows no package ${package}")
  endif()
  set(source "${CMAKE_MATCH_1}")
  set(version "${CMAKE_MATCH_2}")
  string(REGEX REPLACE ":.*" "" name "${package}")
  set(copyright "/usr/share/doc/${name}/copyright")
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "${package} has no ${copyright}")
  endif()
  file(READ "${copyright}" text)
  set(licence "${unsummarised}")
  string(FIND "${text}" "\nFiles: *\n" all_files)
  if(text MATCHES "^Format:" AND all_files GREATER -1)
    string(SUBSTRING "${text}" ${all_files} 4000 paragraph)
    if(paragraph MATCHES "\nLicense: *([^\n]+)")
      set(licence "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(package_source "${source}" PARENT_SCOPE)
  set(package_version "${version}" PARENT_SCOPE)
  set(package_licence "${licence}" PARENT_SCOPE)
  set(package_copyright "${copyright}" PARENT_SCOPE)
endfunction()

# Copies a package's copyright file in once per source package, with the
# common licence texts it refers to; `copied` names it relative to the bundle.
set(copied_sources "")
function(carry_licence)
  set(target "licenses/${package_source}.copyright")
  if(NOT package_source IN_LIST copied_sources)
    file(COPY_FILE "${package_copyright}" "${root}/${target}")
    file(READ "${package_copyright}" text)
    string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9._+-]*[A-Za-z0-9+]" referred "${text}")
    foreach(common ${referred})
      get_filename_component(common_name "${common}" NAME)
      if(EXISTS "${common}" AND NOT EXISTS "${licences}/common-licenses/${common_name}")
        file(READ "${common}" common_text)
        file(WRITE "${licences}/common-licenses/${common_name}" "${common_text}")
      endif()
    endforeach()
    list(APPEND copied_sources "${package_source}")
    set(copied_sources "${copied_sources}" PARENT_SCOPE)
  endif()
  set(copied "${target}" PARENT_SCOPE)
endfunction()

set(unsummarised "see the copyright file")
set(shipped_rows "")
foreach(product Launcher libTavrenPatch.so)
  string(APPEND shipped_rows "| `${product}` | Tavren Launcher | ${TAVREN_RELEASE} | GPL-2.0 | `licenses/Tavren-Launcher.LICENSE` |\n")
endforeach()

set(shipped "")
foreach(library ${bundled_sources})
  get_filename_component(name "${library}" NAME)
  list(APPEND shipped "${name}|${library}")
endforeach()
foreach(plugin ${TAVREN_QT_PLUGIN_SOURCES})
  get_filename_component(kind "${plugin}" DIRECTORY)
  get_filename_component(kind "${kind}" NAME)
  get_filename_component(name "${plugin}" NAME)
  list(APPEND shipped "plugins/${kind}/${name}|${plugin}")
endforeach()
list(SORT shipped)
foreach(entry ${shipped})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  debian_package("${path}" package)
  describe_package("${package}")
  carry_licence()
  string(REGEX REPLACE ":.*" "" package "${package}")
  string(APPEND shipped_rows
         "| `${name}` | ${package} | ${package_version} | ${package_licence} | `${copied}` |\n")
endforeach()

set(unsummarised "see Debian's copyright file of the package")
set(system_rows "")
list(SORT system_needed)
foreach(soname ${system_needed})
  set(found "")
  foreach(directory "/lib/${TAVREN_LIBRARY_ARCHITECTURE}" "/usr/lib/${TAVREN_LIBRARY_ARCHITECTURE}" /lib64 /usr/lib64)
    if(NOT found AND EXISTS "${directory}/${soname}")
      set(found "${directory}/${soname}")
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${soname}, which the bundle takes from the system, is not on this machine")
  endif()
  debian_package("${found}" package)
  describe_package("${package}")
  string(REGEX REPLACE ":.*" "" package "${package}")
  string(APPEND system_rows "| `${soname}` | ${package} | ${package_version} | ${package_licence} |\n")
endforeach()

set(unsummarised "see the copyright file")
set(tool_rows "")
if(TAVREN_DELTA_TOOL)
  debian_package("${TAVREN_DELTA_TOOL}" package)
  describe_package("${package}")
  carry_licence()
  string(REGEX REPLACE ":.*" "" package "${package}")
  get_filename_component(tool "${TAVREN_DELTA_TOOL}" NAME)
  string(APPEND tool_rows "| `${tool}` | ${package} | ${package_version} | ${package_licence} | `${copied}` |\n")
endif()

file(WRITE "${root}/THIRD-PARTY.md" "# Third-party software

Made by the packaging from the Debian packages the files came from; each
licence named is the one Debian's copyright file gives for the package as a
whole (its \"Files: *\" paragraph), and the copyright file itself, with the
full licence texts it refers to, is in `licenses/`. The launcher itself is
licensed under the GNU General Public License, version 2 (`licenses/Tavren-Launcher.LICENSE`).

## Shipped in this folder

| file | package | version | licence | licence text |
|---|---|---|---|---|
${shipped_rows}
## Taken from the player's system, not shipped

The same sonames on every distribution with glibc ${TAVREN_GLIBC_BASELINE} or later; the
versions are those the bundle was made with.

| library | package | version | licence |
|---|---|---|---|
${system_rows}
## Run by the launcher, not linked

The delta tool that applies the asset archive's delta, a program of its own
that the game release or the system provides.

| program | package | version | licence | licence text |
|---|---|---|---|---|
${tool_rows}")
list(LENGTH copied_sources count)
message(STATUS "Bundle licences: THIRD-PARTY.md and ${count} copyright files in licenses/")
