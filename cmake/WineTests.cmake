# Tests under wine get a prefix of their own inside the build tree, made once
# before the first of them runs, so that nothing depends on the user's home.
# Its wine server is kept running while the tests run, with wine's services
# started once (untraced): a server that stopped after each program would
# start again, services and all, for every case (seconds each). The server
# and the services get the null device for their input and output: holding
# the test's output open, they would keep CTest waiting.
set(wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
set(wine_environment
  "WINEPREFIX=${wine_prefix}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=")  # never offer to install Mono or Gecko
set(wine_fixture wine_prefix)

add_test(NAME wine.prefix
  COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
          sh -c "\"$0\" wineboot --init && wineserver -w && { wineserver -p && \"$0\" cmd /c exit; } </dev/null >/dev/null 2>&1"
          ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP ${wine_fixture} TIMEOUT 300 LABELS windows)
add_test(NAME wine.stop COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} wineserver -k)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP ${wine_fixture} TIMEOUT 60 LABELS windows)
