# Cursor confinement: Windows confines the cursor itself, an X server through
# pointer barriers; on other desktops the tap does nothing.
add_library(quor_mirror_mousetap STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mousetap.cpp ${CMAKE_CURRENT_LIST_DIR}/mousetap.h
)
target_include_directories(quor_mirror_mousetap PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quor_mirror_mousetap PUBLIC Qt5::Gui)
if(WIN32)
  target_sources(quor_mirror_mousetap PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/winmousetap.cpp ${CMAKE_CURRENT_LIST_DIR}/winmousetap.h)
  target_link_libraries(quor_mirror_mousetap PRIVATE user32)
elseif(UNIX AND NOT APPLE)
  pkg_check_modules(QUOR_XCB REQUIRED IMPORTED_TARGET xcb xcb-xfixes)
  target_sources(quor_mirror_mousetap PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/xcbmousetap.cpp ${CMAKE_CURRENT_LIST_DIR}/xcbmousetap.h)
  target_compile_definitions(quor_mirror_mousetap PRIVATE QUOR_HAVE_XCB)
  target_link_libraries(quor_mirror_mousetap PRIVATE PkgConfig::QUOR_XCB)
endif()
quor_warnings(quor_mirror_mousetap)
