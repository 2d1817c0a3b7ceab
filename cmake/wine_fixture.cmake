# cmake -DACTION=start|stop -DWINE=... -DWINESERVER=... -DENVIRONMENT=VAR=value|... -P wine_fixture.cmake
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
foreach(assignment IN LISTS ENVIRONMENT)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${assignment}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

function(run)
  execute_process(COMMAND ${ARGN}
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                  RESULT_VARIABLE rc TIMEOUT 240)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${rc}")
  endif()
endfunction()

if(ACTION STREQUAL "start")
  # The server needs the prefix folder; wineboot then fills it on first use
  # and starts Wine's services, all detached from CTest's pipes.
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
  run(${WINESERVER} -p)
  run(${WINE} wineboot --init)
  message(STATUS "wine prefix ready: $ENV{WINEPREFIX}")
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} -k
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND ${WINESERVER} -w
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 30)
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
