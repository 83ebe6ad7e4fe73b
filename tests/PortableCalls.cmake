# The portable build calls nothing of Linux's own: no signalfd, pipe2 or
# mallopt among the program's imports, and no reopen through /proc/self/fd.
#   cmake -DPROGRAM=path/to/velmora -P PortableCalls.cmake
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --undefined-only ${PROGRAM}
                RESULT_VARIABLE status OUTPUT_VARIABLE imports ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT imports MATCHES " U read@")
  message(FATAL_ERROR "nm ${PROGRAM}: status ${status}\n${err}")
endif()
foreach(call IN ITEMS signalfd pipe2 mallopt)
  if(imports MATCHES " U ${call}@")
    message(FATAL_ERROR "${PROGRAM} calls ${call}")
  endif()
endforeach()
file(STRINGS ${PROGRAM} proc REGEX "/proc/self/fd")
if(proc)
  message(FATAL_ERROR "${PROGRAM} opens ${proc}")
endif()
