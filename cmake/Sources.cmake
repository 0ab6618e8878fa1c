# The UI-free core links Qt Core only; the patch engine adds Ice on top of it and
# is also built as a module of its own, which the launcher loads when its first
# patch run starts; the window library adds the widgets to the core; the
# executable is main.cpp and the resources.

# Files of launcher/window that belong to the core: the interface the core sees
# and the worker threads.
set(TAVREN_WINDOW_CORE_SOURCES
  launcher/window/WindowBridge.cpp
  launcher/window/BackgroundThread.cpp
)

file(GLOB TAVREN_BASE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/launcher/fileops/*.cpp
  ${CMAKE_SOURCE_DIR}/launcher/client/*.cpp
  ${CMAKE_SOURCE_DIR}/launcher/settings/*.cpp
)
add_library(launcher_base STATIC ${TAVREN_BASE_SOURCES} ${TAVREN_WINDOW_CORE_SOURCES}
  launcher/patch/IceCommandLine.cpp)
target_include_directories(launcher_base PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(launcher_base PUBLIC Qt6::Core Threads::Threads)
set_target_properties(launcher_base PROPERTIES POSITION_INDEPENDENT_CODE ON)
tavren_warnings(launcher_base)

# The patch engine: the update run with Ice and IcePatch2.
file(GLOB TAVREN_PATCH_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/launcher/patch/*.cpp
  ${CMAKE_SOURCE_DIR}/launcher/feedback/*.cpp
)
list(REMOVE_ITEM TAVREN_PATCH_SOURCES
  ${CMAKE_SOURCE_DIR}/launcher/patch/IceCommandLine.cpp
  ${CMAKE_SOURCE_DIR}/launcher/patch/PatchEngineEntry.cpp)
add_library(launcher_patch STATIC ${TAVREN_PATCH_SOURCES})
target_link_libraries(launcher_patch PUBLIC launcher_base TavrenIce)
set_target_properties(launcher_patch PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(launcher_patch PRIVATE
  TAVREN_PRIMARY_PATCH_HOST="${TAVREN_PRIMARY_PATCH_HOST}"
  TAVREN_FALLBACK_PATCH_HOST="${TAVREN_FALLBACK_PATCH_HOST}"
  TAVREN_LAST_RESORT_PATCH_HOST="${TAVREN_LAST_RESORT_PATCH_HOST}")
tavren_warnings(launcher_patch)

# The whole core, for the tests and the fuzz targets.
add_library(launcher_core INTERFACE)
target_link_libraries(launcher_core INTERFACE launcher_patch)

# The engine as the launcher loads it. Only its entry point is visible: the code
# it shares with the executable stays its own copy.
add_library(TavrenPatch MODULE launcher/patch/PatchEngineEntry.cpp)
target_link_libraries(TavrenPatch PRIVATE launcher_patch)
if(UNIX AND NOT APPLE)
  target_link_options(TavrenPatch PRIVATE -Wl,--exclude-libs,ALL)
endif()
set_target_properties(TavrenPatch PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
tavren_warnings(TavrenPatch)

file(GLOB TAVREN_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/launcher/window/*.cpp)
list(REMOVE_ITEM TAVREN_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/launcher/window/main.cpp)
foreach(core_file ${TAVREN_WINDOW_CORE_SOURCES})
  list(REMOVE_ITEM TAVREN_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/${core_file})
endforeach()
add_library(launcher_window STATIC ${TAVREN_WINDOW_SOURCES} ${CMAKE_SOURCE_DIR}/resources/resources.qrc)
target_link_libraries(launcher_window PUBLIC launcher_base Qt6::Gui Qt6::Widgets ${CMAKE_DL_LIBS})
tavren_warnings(launcher_window)

# The launcher loads the module from its own directory. Programs elsewhere in
# the build that show the window (tests, benchmarks) get a copy beside them:
# tavren_loads_patch_engine(<target>).
function(tavren_loads_patch_engine target)
  add_dependencies(${target} TavrenPatch)
  get_target_property(directory ${target} BINARY_DIR)
  if(directory STREQUAL CMAKE_BINARY_DIR)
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

add_executable(Launcher WIN32 launcher/window/main.cpp)
target_link_libraries(Launcher PRIVATE launcher_window)
tavren_loads_patch_engine(Launcher)
tavren_warnings(Launcher)
