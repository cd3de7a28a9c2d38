# cmake -DOBJDUMP=... -DPROGRAM=... -P check_imports.cmake
# Fails unless the program imports exactly KERNEL32.dll and msvcrt.dll, the
# DLLs that every Windows has.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(imports "")
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" name "${line}")
  list(APPEND imports "${name}")
endforeach()
list(SORT imports CASE INSENSITIVE)
if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
  message(FATAL_ERROR "${PROGRAM} imports ${imports}; expected KERNEL32.dll;msvcrt.dll")
endif()
message(STATUS "${PROGRAM}: imports ${imports}")
