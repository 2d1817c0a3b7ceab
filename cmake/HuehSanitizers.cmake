# Sanitizer builds instrument every target, the plug-in and the programs that
# load it alike: a runtime only sees the accesses of instrumented code, and a
# shared library built without it cannot share the runtime of its host.
set(HUEH_SANITIZE "" CACHE STRING "Comma-separated -fsanitize= list for every target; empty for none")

function(hueh_sanitize_targets dir)
  if(HUEH_SANITIZE STREQUAL "")
    return()
  endif()
  set(compile -fsanitize=${HUEH_SANITIZE} -fno-omit-frame-pointer)
  if(NOT HUEH_SANITIZE MATCHES "thread")
    # Halt on the first report instead of carrying on.
    list(APPEND compile -fno-sanitize-recover=all)
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${compile})
      target_link_options(${target} PRIVATE -fsanitize=${HUEH_SANITIZE})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    hueh_sanitize_targets(${subdir})
  endforeach()
endfunction()

# A test that runs a program under Valgrind memcheck, labelled memcheck:
# any error, or a leak, fails it.
function(hueh_memcheck_test name)
  find_program(HUEH_VALGRIND valgrind)
  if(NOT HUEH_VALGRIND)
    message(STATUS "valgrind not found: no ${name}")
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${HUEH_VALGRIND} --tool=memcheck --error-exitcode=99 --leak-check=full
                   --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS memcheck)
endfunction()
