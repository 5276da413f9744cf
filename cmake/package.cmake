# The runtime as a Debian package, `vistrel` (cpack -G DEB in the build
# folder): what `cmake --install` puts in its "runtime" component, under /usr,
# stripped, with Depends from dpkg-shlibdeps. The demo is left out: it is an
# application like any other, packaged by `vistrel-tool deb`.
if(WIN32 OR NOT VISTREL_GUI)
  return()
endif()
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_SHLIBDEPS)
  message(STATUS "No dpkg-shlibdeps (dpkg-dev): no Debian packages")
  return()
endif()
include(GNUInstallDirs)

# What every application's package needs, written beside the sound module.
set(runtime_depends ${CMAKE_BINARY_DIR}/lib/vistrel/depends)
add_custom_command(OUTPUT ${runtime_depends}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vistrel> -DMODULE=$<TARGET_FILE:vistrel_audio_devices_module>
          -DWORK=${CMAKE_BINARY_DIR}/runtime-depends -DOUT=${runtime_depends}
          -P ${PROJECT_SOURCE_DIR}/cmake/runtime_depends.cmake
  DEPENDS vistrel vistrel_audio_devices_module ${PROJECT_SOURCE_DIR}/cmake/runtime_depends.cmake
  COMMENT "Finding the libraries a program made from the runtime needs")
add_custom_target(vistrel-runtime-depends ALL DEPENDS ${runtime_depends})
install(FILES ${runtime_depends} DESTINATION ${CMAKE_INSTALL_LIBDIR}/vistrel)

# Debian's documents: the copyright, the changelog compressed as Debian's
# tools do (gzip -9n: no name, no time), the manual pages.
set(doc ${CMAKE_INSTALL_DATADIR}/doc/vistrel)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright DESTINATION ${doc})
install(FILES ${PROJECT_SOURCE_DIR}/data/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vistrel)
foreach(page changelog vistrel.1 vistrel-tool.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/data/${page} > ${CMAKE_BINARY_DIR}/package/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/data/${page})
  list(APPEND package_documents ${CMAKE_BINARY_DIR}/package/${page}.gz)
endforeach()
add_custom_target(vistrel-package-documents ALL DEPENDS ${package_documents})
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${doc})
install(FILES ${CMAKE_BINARY_DIR}/package/vistrel.1.gz ${CMAKE_BINARY_DIR}/package/vistrel-tool.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Vistrel;runtime;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vistrel developers <dev@vistrel.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runtime for desktop applications written in HTML and JavaScript")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vistrel shows an application's pages, scripts, pictures and sounds, kept
in Metakit-format datafiles appended to the program, in one GTK window
with WebKitGTK. This package holds the runtime, vistrel-tool (which packs,
builds and packages applications), the sound module, vistrel.js and the
Lua 5.1 module git.core.")
include(CPack)
