# Writes the linker's dynamic list of what the program exports to the window
# module: every symbol the module leaves undefined (the engine's and the
# platform layer's functions it calls, which the program holds once, with
# their state). Names the program does not define (the system libraries')
# are ignored by the linker.
#   cmake -DMODULE=vorn-window.so -DNM=nm -DOUT=window-exports.list -P window-exports.cmake
execute_process(COMMAND ${NM} -D --format=posix ${MODULE} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${symbols}")
set(list "{\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ @]+)(@[^ ]*)? U")
    string(APPEND list "  \"${CMAKE_MATCH_1}\";\n")
  endif()
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUT}.new "${list}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
