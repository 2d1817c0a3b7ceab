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
