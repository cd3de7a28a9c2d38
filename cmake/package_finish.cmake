# Run by CPack after it has written each package, before it copies it to the
# packages folder: what CPack leaves to chance, made the same on every build.
# - .tar.gz: CPack adds files in the order the file system lists them, owned
#   by whoever built them; written again here with GNU tar, files only,
#   sorted by name, owned by root, then gzip -9n.
# - .zip: the same order problem; written again with CMake's own archiver in
#   name order and in UTC (a .zip holds local times); the owner it records
#   (the "ux" extra field of each entry) is then set to root's 0.
# - .deb: CPack gives its three ar members the umask's mode; they get 0644,
#   as dpkg-deb gives them.
set(package "${CPACK_PACKAGE_FILES}")

# Overwrites <count> bytes of the package at <offset> with those of <file>.
function(patch offset count file)
  execute_process(COMMAND dd "of=${package}" bs=1 seek=${offset} count=${count} conv=notrunc status=none
                  INPUT_FILE "${file}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not patch ${package} at byte ${offset}")
  endif()
endfunction()

if(package MATCHES "\\.(tar\\.gz|zip)$")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
       "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT files)
  list(JOIN files "\n" file_list)
  set(list_file "${CPACK_TOPLEVEL_DIRECTORY}/sorted-files")
  file(WRITE "${list_file}" "${file_list}\n")
  file(REMOVE "${package}")
endif()

if(package MATCHES "\\.tar\\.gz$")
  execute_process(COMMAND tar --version OUTPUT_VARIABLE version ERROR_QUIET)
  if(NOT version MATCHES "GNU tar")
    message(FATAL_ERROR "GNU tar is needed to write the .tar.gz in a fixed order, owned by root")
  endif()
  execute_process(
    COMMAND tar -cf - --format=gnu --owner=root:0 --group=root:0 --mtime=@$ENV{SOURCE_DATE_EPOCH}
            --no-recursion -T "${list_file}"
    COMMAND ${CPACK_EXERCICIOS_GZIP} -9n
    OUTPUT_FILE "${package}" WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "could not write ${package} again in a fixed order (tar, gzip: ${results})")
  endif()
elseif(package MATCHES "\\.zip$")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${CMAKE_COMMAND} -E tar cf "${package}" --format=zip
            "--files-from=${list_file}"
    WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not write ${package} again in a fixed order")
  endif()
  # Each "ux" field: 75 78, its size 0b 00, version 01, then 04 and a 4-byte
  # user id, 04 and a 4-byte group id.
  set(zeros "${CPACK_TOPLEVEL_DIRECTORY}/zeros")
  file(WRITE "${zeros}" "")
  execute_process(COMMAND dd if=/dev/zero "of=${zeros}" bs=4 count=1 status=none)
  file(READ "${package}" hex HEX)
  set(base 0)
  while(TRUE)
    string(FIND "${hex}" "75780b000104" at)
    if(at LESS 0)
      break()
    endif()
    math(EXPR next "${at} + 12")
    string(SUBSTRING "${hex}" ${next} -1 hex)
    math(EXPR odd "${at} % 2")
    if(NOT odd)
      math(EXPR field "(${base} + ${at}) / 2")
      math(EXPR uid "${field} + 6")
      math(EXPR gid "${field} + 11")
      patch(${uid} 4 "${zeros}")
      patch(${gid} 4 "${zeros}")
    endif()
    math(EXPR base "${base} + ${next}")
  endwhile()
elseif(package MATCHES "\\.deb$")
  # ar: "!<arch>\n", then per member a 60-byte header (the mode at byte 40,
  # 8 bytes) and its data, padded to an even length.
  set(mode_field "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode")
  file(WRITE "${mode_field}" "100644  ")
  file(SIZE "${package}" end)
  set(offset 8)
  while(offset LESS end)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    patch(${mode_offset} 8 "${mode_field}")
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
endif()
