# Running the Windows build's tests under wine (the toolchain file's
# emulator). Every test gets the same environment: a wine prefix inside the
# build tree, wine's own messages off, a UTF-8 locale. The wine server must
# not be started by a test, since it outlives it and holds its output open:
# a setup fixture starts it and a cleanup fixture stops it.
set(GOOGLETEST_SOURCES /usr/src/googletest)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR NOT EXISTS ${GOOGLETEST_SOURCES}/CMakeLists.txt)
  message(FATAL_ERROR "The Windows build's tests need wine and GoogleTest's sources "
                      "(${GOOGLETEST_SOURCES}), not both found: tools/deps.sh windows-test "
                      "installs them. -DBUILD_TESTING=OFF builds the program alone.")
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

# The prefix is made while building, its messages kept in a log: ctest lists
# the end-to-end tests under wine before any test runs, and a first wine run
# there would make the prefix with wine's alarming words on the terminal.
set(WINE_PREFIX_LOG ${CMAKE_BINARY_DIR}/wineprefix.log)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/wineprefix/system.reg
  COMMAND sh -c "mkdir -p ${CMAKE_BINARY_DIR}/wineprefix && export ${WINE_SHELL_ENVIRONMENT} && { wineboot -i && wineserver -w; } >${WINE_PREFIX_LOG} 2>&1 || { cat ${WINE_PREFIX_LOG}; exit 1; }"
  COMMENT "Making the wine prefix (its messages in ${WINE_PREFIX_LOG})" VERBATIM)
add_custom_target(wineprefix ALL DEPENDS ${CMAKE_BINARY_DIR}/wineprefix/system.reg)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# Marks tests as run under wine: its environment, the server, a timeout.
function(wine_tests)
  set_tests_properties(${ARGN} PROPERTIES
    ENVIRONMENT "${WINE_ENVIRONMENT}" FIXTURES_REQUIRED wine TIMEOUT 120)
endfunction()

# GoogleTest from Debian's sources (package googletest), built for Windows.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
