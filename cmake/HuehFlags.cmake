# Warnings for every target of the project (C++ only: resource files go
# through the resource compiler).
add_library(hueh_warnings INTERFACE)
target_compile_options(hueh_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall>
  $<$<COMPILE_LANGUAGE:CXX>:-Wextra>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${HUEH_WERROR}>>:-Werror>
)

# Colour arithmetic must follow its written order of IEEE double operations:
# no contraction into FMA, and on 32-bit x86 SSE2 doubles, never the x87 stack,
# whose precision depends on the host thread's control word. (WebAssembly's
# doubles always round to nearest.)
function(hueh_exact_arithmetic target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-ffp-contract=off>
    $<$<COMPILE_LANGUAGE:CXX>:-fno-fast-math>
  )
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR
     (CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32"))
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-msse2>
      $<$<COMPILE_LANGUAGE:CXX>:-mfpmath=sse>
    )
  endif()
endfunction()

# Windows programs and the DLL link the C++ runtime in: they run where no
# MinGW runtime DLL is installed, Wine and the host's machine included.
function(hueh_static_runtime target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
