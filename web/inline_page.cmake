# Writes the page as one file: the template with the page's script, the
# worker's script and the module (as hex) in place of their markers.
# cmake -DSOURCE_DIR=web -DMODULE=hueh.wasm -DOUTPUT=index.html -P inline_page.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE_DIR MODULE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "inline_page.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/page.html" page)
file(READ "${SOURCE_DIR}/page.js" page_script)
file(READ "${SOURCE_DIR}/worker.js" worker_script)
file(READ "${MODULE}" module HEX)

# Inside a script element the text runs to the first "</script".
foreach(script page_script worker_script)
  string(TOLOWER "${${script}}" lower)
  string(FIND "${lower}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${script} holds \"</script\", which would end its element early")
  endif()
endforeach()

string(REPLACE "@MODULE@" "${module}" page "${page}")
string(REPLACE "@WORKER@" "${worker_script}" page "${page}")
string(REPLACE "@PAGE@" "${page_script}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
