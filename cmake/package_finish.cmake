# Run by CPack after it has written each archive: the archive written again
# in a fixed form by the archivers' own means, so that the same sources give
# the same bytes. CPack adds the files in the order the file system lists
# them, owned by whoever built them, with the modes the umask left.
# - .tar.gz: GNU tar packs the staged files again, sorted by name, owned by
#   root, dated SOURCE_DATE_EPOCH, folders and programs 0755 and the rest
#   0644; then gzip -9n (neither a file name nor a time stamp).
# - .zip: strip-nondeterminism sorts its entries, dates them
#   SOURCE_DATE_EPOCH, and sets their owners to 0 and their modes to 0755
#   and 0644 the same way.
set(package "${CPACK_PACKAGE_FILES}")

if(package MATCHES "\\.tar\\.gz$")
  execute_process(COMMAND tar --version OUTPUT_VARIABLE version ERROR_QUIET)
  if(NOT version MATCHES "GNU tar")
    message(FATAL_ERROR "GNU tar is needed to write ${package} in a fixed order, owned by root")
  endif()
  find_program(GZIP gzip REQUIRED)
  get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
  execute_process(
    COMMAND tar -cf - --format=gnu --sort=name --owner=root:0 --group=root:0 --mtime=@$ENV{SOURCE_DATE_EPOCH}
            --mode=u=rwX,go=rX -C "${CPACK_TOPLEVEL_DIRECTORY}" "${top}"
    COMMAND ${GZIP} -9n
    OUTPUT_FILE "${package}" RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "could not write ${package} again in a fixed order (tar, gzip: ${results})")
  endif()
elseif(package MATCHES "\\.zip$")
  find_program(STRIP_NONDETERMINISM strip-nondeterminism)
  if(NOT STRIP_NONDETERMINISM)
    message(FATAL_ERROR "strip-nondeterminism (Debian's strip-nondeterminism) is needed to give ${package} a fixed form")
  endif()
  execute_process(COMMAND ${STRIP_NONDETERMINISM} --type zip --timestamp $ENV{SOURCE_DATE_EPOCH} "${package}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip-nondeterminism ${package} failed")
  endif()
endif()
