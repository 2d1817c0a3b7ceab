# Installs huehost's manual as text with CRLF line ends, for Notepad.
if(NOT EXISTS "${HUEH_MANUAL_TEXT}")
  message(FATAL_ERROR "${HUEH_MANUAL_TEXT} is missing: build the linux preset first")
endif()
file(READ "${HUEH_MANUAL_TEXT}" page)
string(REPLACE "\n" "\r\n" page "${page}")
file(WRITE "${HUEH_MANUAL_CRLF}" "${page}")
file(INSTALL "${HUEH_MANUAL_CRLF}" DESTINATION "${CMAKE_INSTALL_PREFIX}")
