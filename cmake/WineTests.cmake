# Tests under wine get a prefix of their own inside the build tree, made once
# before the first of them runs, so that nothing depends on the user's home.
set(wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
set(wine_environment
  "WINEPREFIX=${wine_prefix}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=")  # never offer to install Mono or Gecko
set(wine_fixture wine_prefix)

add_test(NAME wine.prefix
  COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
          sh -c "\"$0\" wineboot --init && wineserver -w" ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP ${wine_fixture} TIMEOUT 300 LABELS windows)
