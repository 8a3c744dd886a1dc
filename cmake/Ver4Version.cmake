# The version resource of a Windows program.
#
#   ver4_version_resource(<target> <description>)
#
# Gives <target> a version resource (cmake/version.rc.in) with the project's
# version and <description>, the text Windows shows as the file's
# description, and the maker and copyright of LICENSE. Does nothing
# elsewhere. REQUIRES: enable_language(RC) in the
# top folder (a language cannot be enabled inside a function).
function(ver4_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(VER4_RC_NAME ${target})
  set(VER4_RC_DESCRIPTION "${description}")
  set(VER4_RC_COMPANY "the ver4conv authors")
  set(VER4_RC_COPYRIGHT "Copyright (c) 2026 the ver4conv authors（MIT ライセンス）")
  set(rc ${CMAKE_BINARY_DIR}/version-${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
