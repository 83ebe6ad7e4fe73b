# velmora --help and --version answer on standard output with status 0 and
# touch no terminal; another argument is ignored, so the run starts and,
# with no terminal (setsid), ends with status 1. Each case reads
# arguments~status~standard output's pattern~standard error's pattern.
# --help lists every exit status the README's table and the manual page's
# EXIT STATUS give.
#   cmake -DPROGRAM=path/to/velmora -DVERSION=1.0 -DSOURCE_DIR=... -P ProgramOptions.cmake
# --version in the GNU coding standards' form.
set(version_re "^velmora ${VERSION}\nCopyright \\(C\\) [0-9]+ Velmora developers\nLicense MIT: .*\n"
               "This is free software: .*\nThere is NO WARRANTY, to the extent permitted by law\\.\n$")
string(JOIN "" version_re ${version_re})
set(cases
  "--help~0~^Usage: velmora \\[--help \\| --version\\]\n.*Keys:\n.*Ctrl\\+C.*Exit status:\n(  [0-9].*\n)+\nReport bugs to: [^ ]+@[^ ]+\n$~^$"
  "--version~0~${version_re}~^$"
  "--bogus --version~0~${version_re}~^$"
  "--bogus~1~^$~^velmora: no (controlling terminal|console) to draw on\n$")
foreach(case IN LISTS cases)
  string(REPLACE "~" ";" case "${case}")
  list(GET case 0 args)
  list(GET case 1 status)
  list(GET case 2 stdout_re)
  list(GET case 3 stderr_re)
  separate_arguments(args)
  execute_process(COMMAND setsid -w ${PROGRAM} ${args}
    INPUT_FILE /dev/null RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 10)
  # The Windows build's C library ends its lines with CR LF.
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  if(NOT got STREQUAL status OR NOT out MATCHES "${stdout_re}" OR NOT err MATCHES "${stderr_re}")
    message(FATAL_ERROR "velmora ${args}: status ${got} (want ${status})\n"
                        "stdout:\n${out}\nstderr:\n${err}")
  endif()
endforeach()

execute_process(COMMAND setsid -w ${PROGRAM} --help INPUT_FILE /dev/null OUTPUT_VARIABLE help TIMEOUT 10)
string(REPLACE "\r\n" "\n" help "${help}")
file(STRINGS ${SOURCE_DIR}/README.md readme REGEX "^\\| (0x[0-9A-F]+|[0-9]+) \\|")
file(READ ${SOURCE_DIR}/doc/velmora.1.in page)
string(REGEX MATCH "\n\\.SH EXIT STATUS\n.*" page "${page}")
string(REGEX REPLACE "(\n\\.SH [^\n]*\n).*" "" page "${page}")
string(REGEX MATCHALL "\n\\.B [0-9]+\n" page "${page}")
set(statuses "")
foreach(row IN LISTS readme page)
  string(REGEX MATCH "(0x[0-9A-F]+|[0-9]+)" status "${row}")
  list(APPEND statuses ${status})
endforeach()
list(REMOVE_DUPLICATES statuses)
list(LENGTH statuses count)
if(count LESS 4)
  message(FATAL_ERROR "only ${count} exit statuses found in the README and the manual page: ${statuses}")
endif()
foreach(status IN LISTS statuses)
  if(NOT help MATCHES "\n  ${status} ")
    message(FATAL_ERROR "velmora --help lists no exit status ${status}:\n${help}")
  endif()
endforeach()

# An answer that cannot be written is a failure the program reports.
foreach(option IN ITEMS --help --version)
  execute_process(COMMAND setsid -w ${PROGRAM} ${option}
    INPUT_FILE /dev/null OUTPUT_FILE /dev/full RESULT_VARIABLE got ERROR_VARIABLE err TIMEOUT 10)
  string(REPLACE "\r\n" "\n" err "${err}")
  if(NOT got STREQUAL 1 OR NOT err MATCHES "^velmora: write error: No space left on device\n$")
    message(FATAL_ERROR "velmora ${option} >/dev/full: status ${got} (want 1)\nstderr:\n${err}")
  endif()
endforeach()
