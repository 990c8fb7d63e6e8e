# GoogleTest is built from Debian's source package so that the host and the
# arm64 cross build use the same library, compiled for their own target.
set(QUOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QUOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# Tests that start a real service bind port 4396; they run one at a time
# unless they start it inside a network namespace of their own.
set(QUOR_PORT_LOCK "quor_port_4396")
