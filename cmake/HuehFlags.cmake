# Warnings for every target of the project.
add_library(hueh_warnings INTERFACE)
target_compile_options(hueh_warnings INTERFACE -Wall -Wextra $<$<BOOL:${HUEH_WERROR}>:-Werror>)

# Colour arithmetic must follow its written order of IEEE double operations:
# no contraction into FMA, and on 32-bit x86 SSE2 doubles, never the x87 stack,
# whose precision depends on the host thread's control word.
function(hueh_exact_arithmetic target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
endfunction()
