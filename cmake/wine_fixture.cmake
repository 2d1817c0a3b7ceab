# cmake -DACTION=start|stop -DWINE=... -DWINESERVER=... -DENVIRONMENT=VAR=value|... -P wine_fixture.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
foreach(assignment IN LISTS ENVIRONMENT)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${assignment}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

# Fails on any result but 0 and the ones listed after OK.
function(run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "OK")
  execute_process(COMMAND ${arg_UNPARSED_ARGUMENTS}
                  INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                  RESULT_VARIABLE rc TIMEOUT 240)
  if(NOT rc EQUAL 0 AND NOT rc IN_LIST arg_OK)
    message(FATAL_ERROR "${arg_UNPARSED_ARGUMENTS}: ${rc}")
  endif()
endfunction()

if(ACTION STREQUAL "start")
  # The server needs the prefix folder; wineboot then fills it on first use
  # and starts Wine's services, all detached from CTest's pipes.
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
  # 2: a server for this prefix is running already, say one that an
  # interrupted run left behind.
  run(${WINESERVER} -p OK 2)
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
