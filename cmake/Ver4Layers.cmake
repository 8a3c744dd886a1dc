# The layers of src/ as libraries (README's layout).
#
#   ver4_room(<folder> <library below>...)
#
# Makes the static library ver4_<folder> of src/<folder>, linking the
# libraries below it, and adds its tests to VER4_TESTS. Includes are
# written from src/ ("platform/path.h").
macro(ver4_room folder)
  ver4_collect(${CMAKE_SOURCE_DIR}/src/${folder} room_sources room_tests)
  add_library(ver4_${folder} STATIC ${room_sources})
  target_include_directories(ver4_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(ver4_${folder} PUBLIC ${ARGN})
  list(APPEND VER4_TESTS ${room_tests})
  ver4_link_check(ver4_${folder})
endmacro()

#   ver4_link_check(<library>)
#
# A program of nothing but every object of <library> over the libraries it
# links: a call into a library above it finds nothing there and fails to
# link. In a program that links every layer a call upward would be met by
# the objects that others pull in, so each library is linked alone. The
# checks are built with the test program (they cost a link each).
function(ver4_link_check library)
  if(NOT VER4CONV_BUILD_TESTS OR CMAKE_VERSION VERSION_LESS 3.24)
    return()
  endif()
  add_executable(${library}_links ${CMAKE_SOURCE_DIR}/cmake/link_check_main.cc)
  target_link_libraries(${library}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  set_target_properties(${library}_links PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/link-checks)
  set_property(GLOBAL APPEND PROPERTY VER4_LINK_CHECKS ${library}_links)
endfunction()
