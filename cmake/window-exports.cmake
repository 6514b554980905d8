# Writes the linker's dynamic list of what the program exports to the window
# module: every symbol the module leaves undefined, and every weak or unique
# one it holds (inline functions, template instances, static locals of inline
# functions), so that the module binds to the program's copy and both share
# one. Names the program does not define are ignored by the linker.
#   cmake -DMODULE=vorn-window.so -DNM=nm -DOUT=window-exports.list -P window-exports.cmake
execute_process(COMMAND ${NM} -D --format=posix ${MODULE} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${symbols}")
set(list "{\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ @]+)(@[^ ]*)? ([UWVu]) ")
    string(APPEND list "  \"${CMAKE_MATCH_1}\";\n")
  endif()
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUT}.new "${list}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
