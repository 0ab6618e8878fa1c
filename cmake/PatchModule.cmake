# SPDX-License-Identifier: GPL-2.0-only
# The launcher loads the patch engine module from its own directory. Programs
# elsewhere in the build that show the window (tests, benchmarks) get a copy
# beside them: tavren_loads_patch_module(<target>).
function(tavren_loads_patch_module target)
  add_dependencies(${target} TavrenPatch)
  get_target_property(directory ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT directory)
    get_target_property(directory ${target} BINARY_DIR)
  endif()
  if(directory STREQUAL PROJECT_BINARY_DIR)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "patch_engine_beside_${directory}" copy)
  if(NOT TARGET ${copy})
    set(module ${directory}/${CMAKE_SHARED_MODULE_PREFIX}TavrenPatch${CMAKE_SHARED_MODULE_SUFFIX})
    add_custom_command(OUTPUT ${module}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:TavrenPatch> ${module}
      DEPENDS TavrenPatch $<TARGET_FILE:TavrenPatch>
      VERBATIM)
    add_custom_target(${copy} DEPENDS ${module})
  endif()
  add_dependencies(${target} ${copy})
endfunction()
