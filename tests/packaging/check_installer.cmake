# cmake -DBUILD_DIR=... -DPACKAGES=... -DWORK_DIR=... -P check_installer.cmake
# Packs the Windows installer again, into WORK_DIR, with the programs
# touched since cpack made the one in PACKAGES: the two must be the same
# bytes, the installer holding no file times.
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

file(GLOB installer ${PACKAGES}/*.exe)
list(LENGTH installer count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "not one installer in ${PACKAGES}: ${installer}")
endif()
file(SIZE ${installer} size)
message(STATUS "${installer}: ${size} bytes")

file(GLOB programs ${BUILD_DIR}/programs/*.exe)
file(TOUCH_NOCREATE ${programs})
run(${CMAKE_CPACK_COMMAND} -G NSIS -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake)
get_filename_component(name ${installer} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${installer} ${WORK_DIR}/${name} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${name} differs once the programs are touched: "
                      "diffoscope ${installer} ${WORK_DIR}/${name} shows where")
endif()
message(STATUS "${name}: the same bytes with the programs touched in between")
