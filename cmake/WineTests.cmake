# Running the Windows build's tests under wine (the toolchain file's
# emulator). Every test gets the same environment: a wine prefix inside the
# build tree, wine's own messages off, a UTF-8 locale. The wine server must
# not be started by a test, since it outlives it and holds its output open:
# a setup fixture starts it and a cleanup fixture stops it.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The Windows build's tests run under wine, which was not found: "
                      "tools/deps.sh windows-test installs it (and GoogleTest's sources); "
                      "-DBUILD_TESTING=OFF builds the program alone.")
endif()
set(WINE_ENVIRONMENT
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all LC_ALL=C.UTF-8)
string(JOIN " " WINE_SHELL_ENVIRONMENT ${WINE_ENVIRONMENT})
# How the test programs are run: through a script that starts a run again when
# wine lost it before it printed anything.
set(WINE_RUN sh ${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh ${CMAKE_CROSSCOMPILING_EMULATOR})

add_test(NAME wine_start
  COMMAND sh -c "mkdir -p ${CMAKE_BINARY_DIR}/wineprefix && export ${WINE_SHELL_ENVIRONMENT} && { wineserver -p >/dev/null 2>&1 || true; } && wineboot -i >/dev/null 2>&1")
add_test(NAME wine_stop
  COMMAND sh -c "export ${WINE_SHELL_ENVIRONMENT}; wineserver -k; wineserver -w")
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# Marks tests as run under wine: its environment, the server, a timeout.
function(wine_tests)
  set_tests_properties(${ARGN} PROPERTIES
    ENVIRONMENT "${WINE_ENVIRONMENT}" FIXTURES_REQUIRED wine TIMEOUT 120)
endfunction()

# GoogleTest from Debian's sources (package googletest), built for Windows.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
