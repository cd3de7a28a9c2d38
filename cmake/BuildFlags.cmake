# The interface targets that carry the project's compile and link flags:
# warnings, the console programs' lean runtime, and the sanitizers and
# coverage instrumentation when asked for.

# project_warnings: the warning flags every target of the project builds with.
add_library(project_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(project_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
elseif(MSVC)
  target_compile_options(project_warnings INTERFACE /W4)
endif()
# (Warnings become errors by CMake's own COMPILE_WARNING_AS_ERROR, in the
# project's CI alone: see CMakeLists.txt.)

# lean_runtime: for the console programs. No exceptions or RTTI, and no
# library linked that nothing uses, so that start-up loads only the C library.
add_library(lean_runtime INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(lean_runtime INTERFACE -fno-exceptions -fno-rtti)
endif()
if(NOT WIN32 AND NOT APPLE)
  # Each function in a section of its own, and the unused ones dropped: a
  # program then imports only the C library functions that it can call.
  target_compile_options(lean_runtime INTERFACE -ffunction-sections -fdata-sections)
  target_link_options(lean_runtime INTERFACE LINKER:--as-needed LINKER:--gc-sections)
endif()
if(MINGW)
  # No DLL beyond those every Windows has.
  target_link_options(lean_runtime INTERFACE -static)
endif()

# project_sanitizers: the instrumentation of a checking build, which common
# links publicly (common/CMakeLists.txt), so that the programs and the tests
# built on it get it too: AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report, with EXERCICIOS_SANITIZE; gcov's line and
# branch counts (for tests/coverage.sh) with EXERCICIOS_COVERAGE; nothing
# otherwise.
add_library(project_sanitizers INTERFACE)
if(EXERCICIOS_SANITIZE)
  target_compile_options(project_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(project_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(EXERCICIOS_COVERAGE)
  target_compile_options(project_sanitizers INTERFACE --coverage)
  target_link_options(project_sanitizers INTERFACE --coverage)
endif()
