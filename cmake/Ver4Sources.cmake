# Source lists of one folder of the project.
#
#   ver4_collect(<folder> <sources-var> <tests-var>)
#
# Globs <folder>/*.cc. Files ending in _test.cc are tests; files (and tests)
# ending in _win32 build only for Windows and those ending in _posix only
# elsewhere; main.cc is left to the folder's executable.
function(ver4_collect folder sources_var tests_var)
  file(GLOB all CONFIGURE_DEPENDS ${folder}/*.cc)
  set(sources)
  set(tests)
  foreach(src ${all})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" base ${name})
    if(base MATCHES "_win32$" AND NOT WIN32)
      continue()
    endif()
    if(base MATCHES "_posix$" AND WIN32)
      continue()
    endif()
    if(name MATCHES "_test$")
      list(APPEND tests ${src})
    elseif(NOT name MATCHES "^main(_win32|_posix)?$")
      list(APPEND sources ${src})
    endif()
  endforeach()
  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${tests_var} ${tests} PARENT_SCOPE)
endfunction()
