# add_pytest(NAME FILE [TIMEOUT SECONDS] [LABELS LABEL...] [ARGS ARGUMENT...]):
# a test that runs FILE, a path from this folder, under
# ${Python3_EXECUTABLE}'s pytest with the arguments. CTest stops it after
# TIMEOUT seconds (120 by default: a bound on the whole file, beside
# pytest.ini's on each test) and labels it e2e unless LABELS says otherwise.
# The exit status 77 is a skip (tests/e2e/conftest.py says when pytest gives
# it); any other status but 0 is a failure, 5 (no test collected) too.
function(add_pytest name file)
  cmake_parse_arguments(PARSE_ARGV 2 pytest "" "TIMEOUT" "LABELS;ARGS")
  if(pytest_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_pytest(${name}): unknown arguments ${pytest_UNPARSED_ARGUMENTS} (pytest's go after ARGS)")
  endif()
  if(NOT pytest_TIMEOUT)
    set(pytest_TIMEOUT 120)
  endif()
  if(NOT pytest_LABELS)
    set(pytest_LABELS e2e)
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -B -m pytest ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${file} ${pytest_ARGS}
    COMMAND_EXPAND_LISTS)
  set_tests_properties(${name} PROPERTIES LABELS "${pytest_LABELS}" TIMEOUT ${pytest_TIMEOUT} SKIP_RETURN_CODE 77)
endfunction()
