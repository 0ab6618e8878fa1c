# SPDX-License-Identifier: GPL-2.0-only
# Included by BundleLibraries.cmake once the bundle is complete in ${root}.
# Refuses a bundle that would not start on another distribution:
#  - every library an ELF file of the bundle needs is in the bundle or one of
#    the system's stable libraries (SystemLibraries.cmake), and none of those
#    is shipped (a bundled C runtime or graphics driver breaks the machine's);
#  - no file needs a newer glibc, libstdc++ or C++ ABI than the baseline.
# Needs objdump (TAVREN_OBJDUMP).

if(NOT TAVREN_OBJDUMP)
  message(FATAL_ERROR "objdump is needed to check the bundle (Debian: apt-get install binutils)")
endif()

file(GLOB_RECURSE bundle_files LIST_DIRECTORIES false "${root}/*")
set(elf_files "")
foreach(file ${bundle_files})
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elf_files "${file}")
  endif()
endforeach()
set(bundled_names "")
foreach(file ${elf_files})
  get_filename_component(name "${file}" NAME)
  list(APPEND bundled_names "${name}")
endforeach()

# The newest version of a versioned symbol set (GLIBC_, GLIBCXX_, CXXABI_) that
# a file needs, in `newest` (empty when it needs none).
function(newest_needed text prefix newest)
  string(REGEX MATCHALL "${prefix}_[0-9]+(\\.[0-9]+)*" found "${text}")
  set(highest "")
  foreach(version ${found})
    string(REPLACE "${prefix}_" "" number "${version}")
    if(highest STREQUAL "" OR number VERSION_GREATER highest)
      set(highest "${number}")
    endif()
  endforeach()
  set(${newest} "${highest}" PARENT_SCOPE)
endfunction()

set(problems "")
set(system_needed "") # for BundleLicences.cmake
set(newest_glibc "0")
foreach(file ${elf_files})
  file(RELATIVE_PATH relative "${root}" "${file}")
  execute_process(COMMAND "${TAVREN_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump cannot read ${file}")
  endif()
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed_lines "${headers}")
  foreach(line ${needed_lines})
    string(REGEX REPLACE "NEEDED +" "" soname "${line}")
    string(STRIP "${soname}" soname)
    if(soname IN_LIST bundled_names)
      continue()
    elseif(soname IN_LIST TAVREN_SYSTEM_SONAMES)
      list(APPEND system_needed "${soname}")
    else()
      list(APPEND problems "${relative} needs ${soname}, which is neither in the bundle nor a stable system library")
    endif()
  endforeach()
  get_filename_component(name "${file}" NAME)
  if(name IN_LIST TAVREN_SYSTEM_SONAMES)
    list(APPEND problems "${relative} is shipped, but must come from the player's system")
  endif()

  # The symbol versions a file asks of the system: its undefined dynamic symbols.
  execute_process(COMMAND "${TAVREN_OBJDUMP}" -T "${file}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump cannot read the symbols of ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]*\\*UND\\*[^\n]*" undefined "${symbols}")
  foreach(prefix_and_baseline "GLIBC;${TAVREN_GLIBC_BASELINE}" "GLIBCXX;${TAVREN_GLIBCXX_BASELINE}"
                              "CXXABI;${TAVREN_CXXABI_BASELINE}")
    list(GET prefix_and_baseline 0 prefix)
    list(GET prefix_and_baseline 1 baseline)
    newest_needed("${undefined}" "${prefix}" newest)
    if(newest AND newest VERSION_GREATER baseline)
      list(APPEND problems "${relative} needs ${prefix}_${newest}, newer than the baseline ${prefix}_${baseline}")
    endif()
    if(prefix STREQUAL "GLIBC" AND newest AND newest VERSION_GREATER newest_glibc)
      set(newest_glibc "${newest}")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES system_needed)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The bundle would not run on every distribution:\n  ${text}")
endif()
list(LENGTH elf_files count)
message(STATUS "Bundle checked: ${count} ELF files, each library from the bundle or a stable system soname; "
               "newest glibc symbol GLIBC_${newest_glibc} (baseline ${TAVREN_GLIBC_BASELINE})")
