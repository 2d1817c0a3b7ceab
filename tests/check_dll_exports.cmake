# The DLL as a host and Windows see it (objdump -p): exactly the five
# undecorated names at ordinals 1 to 5, and imports from system DLLs only.
# For the 32-bit DLL also its code (objdump -d): no x87 instruction, and
# the row exports realign the stack.
# cmake -DOBJDUMP=... -DLIBRARY=hueh.dll -DBITS=32|64 -P check_dll_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
set(failures)

string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" _ "${headers}")
if(NOT CMAKE_MATCH_1 STREQUAL "1")
  list(APPEND failures "ordinal base is '${CMAKE_MATCH_1}', not 1")
endif()
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)\n" _ "${headers}")
if(NOT CMAKE_MATCH_1 STREQUAL "00000005")
  list(APPEND failures "export address table holds '${CMAKE_MATCH_1}' entries, not 5")
endif()

# Lines "[   3] blend" list each name with its ordinal less the base.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\] [^\n]*\n)*)" _ "${headers}")
string(REGEX MATCHALL "\\[[ 0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
set(exports)
foreach(entry IN LISTS entries)
  string(REGEX MATCH "^\\[ *([0-9]+)\\] (.+)$" _ "${entry}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + 1")
  list(APPEND exports "${ordinal}=${CMAKE_MATCH_2}")
endforeach()
list(SORT exports)
set(expected 1=get_blend_func_count 2=get_blend_func_key 3=get_blend_func_name 4=blend 5=merge)
if(NOT exports STREQUAL expected)
  list(APPEND failures "exports: ${exports}\n  expected: ${expected}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
string(REPLACE "DLL Name: " "" imports "${imports}")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt)\\.dll$")
    list(APPEND failures "imports ${dll}, which is not a system DLL")
  endif()
endforeach()

if(BITS EQUAL 32)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                  OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d failed on ${LIBRARY}")
  endif()
  # An x87 instruction in the library's own code (the exports and namespace
  # hueh, not the C runtime) would make results depend on the host's
  # control word.
  string(REGEX MATCHALL "<(_get_blend_func_[a-z]+@4|_get_blend_func_count@0|_blend@32|_merge@44|_DllMain@12|__ZN4hueh[^>]*)>:\n([^\n]+\n)+" own "${code}")
  if(NOT own)
    list(APPEND failures "no code of the library found in the disassembly")
  endif()
  string(REGEX MATCHALL "\n[ 0-9a-f]+:\tf[a-z0-9]*[ \n]" x87 "\n${own}")
  if(x87)
    list(LENGTH x87 n)
    list(GET x87 0 first)
    string(STRIP "${first}" first)
    list(APPEND failures "${n} x87 instructions in the library's code, the first: ${first}")
  endif()
  foreach(symbol _blend@32 _merge@44)
    string(REGEX MATCH "<${symbol}>:\n([^\n]+\n)+" body "${code}")
    if(NOT body MATCHES "and +\\$0xfffffff0,%esp")
      list(APPEND failures "${symbol} does not realign the stack")
    endif()
  endforeach()
endif()

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "${LIBRARY}:\n  ${failures}")
endif()
message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
