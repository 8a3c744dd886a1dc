# The Windows release archive, made by CPack's ZIP generator (scripts/release
# runs cpack): ver4conv-VERSION-windows-x64.zip holding the two programs,
# stripped, and the Japanese README and the licence as Notepad on any
# Japanese Windows reads them (UTF-8 with a byte order mark, CR LF line
# ends). VERSION is the project version and nothing else.
if(NOT WIN32)
  return()
endif()

string(ASCII 239 187 191 VER4_BOM)
set(VER4_PACKAGE_TEXT ${CMAKE_BINARY_DIR}/package-text)
foreach(pair "packaging/windows/README.txt|README.txt" "LICENSE|LICENSE.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${CMAKE_SOURCE_DIR}/${from} text)
  string(REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${VER4_PACKAGE_TEXT}/${to} "${VER4_BOM}${text}")
  install(FILES ${VER4_PACKAGE_TEXT}/${to} DESTINATION .)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${from})
endforeach()

install(TARGETS ver4conv RUNTIME DESTINATION .)
if(TARGET ver4conv-gui)
  install(TARGETS ver4conv-gui RUNTIME DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ver4conv)
set(CPACK_PACKAGE_FILE_NAME ver4conv-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
