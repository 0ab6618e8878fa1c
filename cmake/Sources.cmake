# The UI-free core links Qt Core and Ice only; the window library adds the widgets
# on top of it; the executable is main.cpp and the resources.

# Files of launcher/window that belong to the core: the interface the core sees
# and the worker threads.
set(TAVREN_WINDOW_CORE_SOURCES
  launcher/window/WindowBridge.cpp
  launcher/window/BackgroundThread.cpp
)

file(GLOB TAVREN_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/launcher/patch/*.cpp
  ${CMAKE_SOURCE_DIR}/launcher/feedback/*.cpp
  ${CMAKE_SOURCE_DIR}/launcher/fileops/*.cpp
  ${CMAKE_SOURCE_DIR}/launcher/client/*.cpp
  ${CMAKE_SOURCE_DIR}/launcher/settings/*.cpp
)
add_library(launcher_core STATIC ${TAVREN_CORE_SOURCES} ${TAVREN_WINDOW_CORE_SOURCES})
target_include_directories(launcher_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(launcher_core PUBLIC Qt6::Core TavrenIce)
target_compile_definitions(launcher_core PRIVATE
  TAVREN_PRIMARY_PATCH_HOST="${TAVREN_PRIMARY_PATCH_HOST}"
  TAVREN_FALLBACK_PATCH_HOST="${TAVREN_FALLBACK_PATCH_HOST}"
  TAVREN_LAST_RESORT_PATCH_HOST="${TAVREN_LAST_RESORT_PATCH_HOST}")
tavren_warnings(launcher_core)

file(GLOB TAVREN_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/launcher/window/*.cpp)
list(REMOVE_ITEM TAVREN_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/launcher/window/main.cpp)
foreach(core_file ${TAVREN_WINDOW_CORE_SOURCES})
  list(REMOVE_ITEM TAVREN_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/${core_file})
endforeach()
add_library(launcher_window STATIC ${TAVREN_WINDOW_SOURCES} ${CMAKE_SOURCE_DIR}/resources/resources.qrc)
target_link_libraries(launcher_window PUBLIC launcher_core Qt6::Gui Qt6::Widgets)
tavren_warnings(launcher_window)

add_executable(Launcher WIN32 launcher/window/main.cpp)
target_link_libraries(Launcher PRIVATE launcher_window)
tavren_warnings(Launcher)
