# cmake -DOBJDUMP=... -DPROGRAM=... -DEXPECTED=a;b [-DFILE_COMMAND=file -DDESCRIPTION=...] -P check_libraries.cmake
# Fails unless the program loads exactly the shared libraries (ELF NEEDED
# entries) or DLLs (PE imports) in EXPECTED, and, with FILE_COMMAND, unless
# file(1) describes it as beginning with DESCRIPTION.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "(DLL Name:|NEEDED) +[^\r\n]+" lines "${dump}")
set(loaded "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^(DLL Name:|NEEDED) +" "" name "${line}")
  list(APPEND loaded "${name}")
endforeach()
list(SORT loaded CASE INSENSITIVE)
list(SORT EXPECTED CASE INSENSITIVE)
if(NOT loaded STREQUAL EXPECTED)
  message(FATAL_ERROR "${PROGRAM} loads ${loaded}; expected ${EXPECTED}")
endif()
message(STATUS "${PROGRAM}: loads ${loaded}")

if(FILE_COMMAND)
  execute_process(COMMAND ${FILE_COMMAND} -b ${PROGRAM} OUTPUT_VARIABLE description OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(FIND "${description}" "${DESCRIPTION}" position)
  if(NOT position EQUAL 0)
    message(FATAL_ERROR "file says of ${PROGRAM}: ${description}; expected it to begin with: ${DESCRIPTION}")
  endif()
  message(STATUS "${PROGRAM}: ${description}")
endif()
