# cmake -DBUILD_DIR=... -DWORK_DIR=... -P check_installer.cmake
# Packs the Windows build as a user does (cpack: the .zip and the installer)
# into WORK_DIR/packages, for the installer's test under wine; then packs the
# installer again with the programs touched in between, and the two must be
# the same bytes: the installer holds no file times.
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

run(${CMAKE_CPACK_COMMAND} -B ${WORK_DIR}/packages --config ${BUILD_DIR}/CPackConfig.cmake)
file(GLOB installer ${WORK_DIR}/packages/*.exe)
file(GLOB archive ${WORK_DIR}/packages/*.zip)
list(LENGTH installer installers)
list(LENGTH archive archives)
if(NOT installers EQUAL 1 OR NOT archives EQUAL 1)
  message(FATAL_ERROR "cpack made these packages, not one installer and one .zip: ${installer} ${archive}")
endif()
file(SIZE ${installer} size)
message(STATUS "${installer}: ${size} bytes")

file(GLOB programs ${BUILD_DIR}/programs/*.exe)
file(TOUCH_NOCREATE ${programs})
run(${CMAKE_CPACK_COMMAND} -G NSIS -B ${WORK_DIR}/again --config ${BUILD_DIR}/CPackConfig.cmake)
get_filename_component(name ${installer} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${installer} ${WORK_DIR}/again/${name} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${name} differs once the programs are touched: "
                      "diffoscope ${installer} ${WORK_DIR}/again/${name} shows where")
endif()
message(STATUS "${name}: the same bytes with the programs touched in between")
