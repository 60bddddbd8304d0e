# The engine's tests built for Windows (the cross build, cmake/mingw-w64-x86_64.cmake)
# and run through the cross-compiling emulator, Wine: one CTest test per program.
#
# GoogleTest is built from Debian's sources (package googletest). The tests that
# drive qvdb, python3 or GDAL through a shell are left out here:
# scripts/test-windows.sh runs qvdb's command tests on Linux against qvdb.exe.
set(QV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(qvtestsupport STATIC support/test_support.cpp support/ndx_checker.cpp support/child_program.cpp)
target_link_libraries(qvtestsupport PUBLIC qvengine_internals gtest)
target_include_directories(qvtestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# The tests' main: the tests, or a child role when a test starts the program again.
add_library(qvtestmain OBJECT support/test_main.cpp)
target_link_libraries(qvtestmain PUBLIC qvtestsupport)

file(GLOB QV_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
list(FILTER QV_TEST_SOURCES EXCLUDE REGEX "/(qvdb_[a-z]+|interop|memo_interop)_test\\.cpp$")
foreach(src ${QV_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE qvtestmain qvtestsupport)
  if(TARGET qvdataset)
    target_link_libraries(${name} PRIVATE qvdataset)
  endif()
  if(TARGET qvdb)
    add_dependencies(${name} qvdb)  # tests that run qvdb find qvdb.exe beside them
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endforeach()
