# velmora --help and --version answer on standard output with status 0 and
# touch no terminal; another argument is ignored, so the run starts and,
# with no terminal (setsid), ends with status 1. Each case reads
# arguments~status~standard output's pattern~standard error's pattern.
#   cmake -DPROGRAM=path/to/velmora -DVERSION=1.0 -P ProgramOptions.cmake
set(cases
  "--help~0~^Usage: velmora \\[--help \\| --version\\]\n.*Keys:\n.*Ctrl\\+C.*Exit status:\n  0 .*\n  1 .*\n  201 .*\n$~^$"
  "--version~0~^velmora ${VERSION}\n$~^$"
  "--bogus --version~0~^velmora ${VERSION}\n$~^$"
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
