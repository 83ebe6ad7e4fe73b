# The manual page renders without a warning from man or groff, in the C
# locale (where the medium shade has a # standing in) and in UTF-8, with the
# version it was made with.
#   cmake -DPAGE=path/to/velmora.1 -DVERSION=1.0 -P ManPage.cmake
find_program(MAN man)
if(NOT MAN)
  message(FATAL_ERROR "man is missing: tools/deps.sh test installs it (package man-db)")
endif()
foreach(case IN ITEMS "C~#" "C.UTF-8~▒")
  string(REPLACE "~" ";" case "${case}")
  list(GET case 0 locale)
  list(GET case 1 shade)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${locale} MANWIDTH=80 ${MAN} --warnings -l ${PAGE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT status EQUAL 0 OR NOT err STREQUAL ""
     OR NOT out MATCHES "\\(bb\\)${shade} " OR NOT out MATCHES "velmora ${VERSION} ")
    message(FATAL_ERROR "man ${PAGE} in ${locale}: status ${status}\n"
                        "stderr:\n${err}\nstdout:\n${out}")
  endif()
endforeach()
