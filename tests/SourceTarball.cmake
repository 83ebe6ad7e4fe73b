# The source tarball as doc/building.md makes it, after the tests have left
# a symbolic link to / in the build tree (as the Windows tests' wine prefix
# holds one): it is made, with the sources and without any build tree.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P SourceTarball.cmake
file(RELATIVE_PATH inside "${SOURCE_DIR}" "${BINARY_DIR}")
if(inside MATCHES "^\\.\\./")
  message("${BINARY_DIR} is outside the sources: no build tree to leave out")
  return()
endif()
set(work ${BINARY_DIR}/source-tarball)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(CREATE_LINK / ${work}/root SYMBOLIC)
execute_process(COMMAND cpack --config ${BINARY_DIR}/CPackSourceConfig.cmake -B ${work}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
file(GLOB tarball ${work}/*.tar.gz)
if(NOT status EQUAL 0 OR NOT tarball)
  message(FATAL_ERROR "cpack: status ${status}\n${out}")
endif()
execute_process(COMMAND tar -tzf ${tarball} OUTPUT_VARIABLE files RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT files MATCHES "/CMakeLists.txt\n" OR files MATCHES "CMakeCache.txt|__pycache__")
  message(FATAL_ERROR "${tarball}: status ${status}, the files:\n${files}")
endif()
file(REMOVE_RECURSE ${work})
