# Read by CPack before it packs. The archives' date, and the .exe files' time
# stamp, which strip writes again: SOURCE_DATE_EPOCH when the environment
# gives one, and otherwise the date of the top changelog entry, as Debian's
# own tools take it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND dpkg-parsechangelog -l ${CPACK_EXERCICIOS_CHANGELOG} -STimestamp
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
  if(result EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  else()
    string(TIMESTAMP epoch "%s" UTC)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    message(WARNING "No dpkg-parsechangelog (Debian's dpkg-dev) to read the changelog's date: the "
                    "archives are dated now and differ from build to build. Set SOURCE_DATE_EPOCH to fix the date.")
  endif()
endif()
