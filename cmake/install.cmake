# What `cmake --install` adds to the programs and the Lua module, which their
# own folders install (bin/vistrel, bin/vistrel-tool, lib/lua/5.1/git/core.so,
# where Debian's lua5.1 looks under /usr/local and /usr): the demo, the
# program icon, a desktop entry, and share/vistrel/vistrel.js for authors to
# copy into their application folders.
#
# Every program made from the runtime names itself "vistrel" to the window
# system, so the entry (vistrel.desktop, StartupWMClass=vistrel) gives their
# windows the icon; it starts the demo, and hides itself when the demo is not
# installed.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/demo/vistrel.js DESTINATION ${CMAKE_INSTALL_DATADIR}/vistrel)

option(VISTREL_INSTALL_DEMO "Install the demo application bin/vistrel-demo" ON)

if(VISTREL_GUI)
  if(VISTREL_INSTALL_DEMO)
    install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vistrel-demo DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/data/vistrel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/data/vistrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
