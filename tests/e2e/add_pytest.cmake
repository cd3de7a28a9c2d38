# add_pytest(NAME FILE [ARGUMENT...]): a test that runs FILE, one file of this
# folder, under ${Python3_EXECUTABLE}'s pytest, given the arguments. A run
# whose every test skipped exits with 77 (conftest.py), which CTest counts as
# skipped; any other status but 0 is a failure, 5 (no test collected) too.
function(add_pytest name file)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -B -m pytest ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${file} ${ARGN}
    COMMAND_EXPAND_LISTS)
  set_tests_properties(${name} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77)
endfunction()
