# cmake -DOBJDUMP=... -DPROGRAM=... -DEXPECTED=a;b [-DPE32=ON] -P check_libraries.cmake
# Fails unless the program loads exactly the shared libraries (ELF NEEDED
# entries) or DLLs (PE imports) in EXPECTED, and, with PE32, unless objdump's
# headers show a 32-bit Windows console program: file format pei-i386,
# Magic 010b (PE32) and Subsystem 00000003 (Windows CUI).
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

if(PE32)
  # objdump separates a header's name and value with tabs: any run of white space matches.
  set(space "[ \t]+")
  foreach(header IN ITEMS "file format${space}pei-i386\n" "\nMagic${space}010b${space}\\(PE32\\)\n"
                          "\nSubsystem${space}00000003${space}\\(Windows CUI\\)\n")
    if(NOT dump MATCHES "${header}")
      message(FATAL_ERROR "${PROGRAM}: objdump -p shows no line matching ${header}:\n${dump}")
    endif()
  endforeach()
  message(STATUS "${PROGRAM}: a PE32 console program for i386")
endif()
