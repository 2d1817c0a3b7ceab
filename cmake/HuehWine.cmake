# Runs the cross-built Windows test programs under Wine: one Wine prefix in
# this build folder, no display, no Wine debug output.
find_program(HUEH_WINE wine REQUIRED)
find_program(HUEH_WINESERVER wineserver REQUIRED)
find_program(HUEH_ENV env REQUIRED)

set(HUEH_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(HUEH_WINE_ARCH win32)
else()
  set(HUEH_WINE_ARCH win64)
endif()
# No Mono or Gecko: console programs need neither, and creating the prefix
# would try to install them. Wine reads Unix file names in the locale's
# character set, so UTF-8 whatever the caller's: a build folder's path may
# hold any character.
set(HUEH_WINE_ENVIRONMENT
  WINEPREFIX=${HUEH_WINE_PREFIX}
  WINEARCH=${HUEH_WINE_ARCH}
  WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml=
  LC_ALL=C.UTF-8
)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${HUEH_ENV} -u DISPLAY -u WAYLAND_DISPLAY ${HUEH_WINE_ENVIRONMENT} ${HUEH_WINE})
endif()

# Wine's background processes keep the standard streams of the process that
# started the wineserver. CTest would wait on them, so a setup test starts it
# with all three on /dev/null, and a cleanup test stops it.
function(hueh_add_wine_fixture)
  string(REPLACE ";" "|" environment "${HUEH_WINE_ENVIRONMENT}")
  foreach(action start stop)
    add_test(NAME wine_${action}
             COMMAND ${CMAKE_COMMAND} -DACTION=${action} -DWINE=${HUEH_WINE}
                     -DWINESERVER=${HUEH_WINESERVER} "-DENVIRONMENT=${environment}"
                     -P ${PROJECT_SOURCE_DIR}/cmake/wine_fixture.cmake)
  endforeach()
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endfunction()

# A test that runs a Windows program.
function(hueh_needs_wine test)
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine)
endfunction()
