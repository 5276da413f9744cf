# The Depends of a program made from the runtime (the runtime with datafiles
# appended, and the sound module it loads), as dpkg-shlibdeps finds them from
# the libraries the two link; `vistrel-tool deb` gives them to an
# application's package. dpkg-shlibdeps reads the packages of a source tree,
# so it runs in a scratch one.
# usage: cmake -DPROGRAM=FILE -DMODULE=FILE -DWORK=DIR -DOUT=FILE -P runtime_depends.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/debian)
file(WRITE ${WORK}/debian/control "Source: vistrel-app\n\nPackage: vistrel-app\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O -e${PROGRAM} -e${MODULE}
  WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE found ERROR_VARIABLE messages RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-shlibdeps: ${messages}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" line "${found}")
file(WRITE ${OUT} "${CMAKE_MATCH_1}\n")
