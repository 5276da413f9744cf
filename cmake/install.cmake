# What `cmake --install` adds to the programs and the Lua module, which their
# own folders install (bin/vistrel, bin/vistrel-tool, lib/lua/5.1/git/core.so,
# where Debian's lua5.1 looks under /usr/local and /usr): the demo, the
# program icon, a desktop entry, and share/vistrel/vistrel.js for authors to
# copy into their application folders.
#
# A program made from the runtime names itself to the window system by its
# application's id; one whose datafile names none is "vistrel", and the
# entry (vistrel.desktop, StartupWMClass=vistrel, kept out of the menus)
# gives those windows the runtime's name and icon. The demo has an id of its
# own, and its menu entry comes with its package (`vistrel-tool deb`).
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/demo/vistrel.js DESTINATION ${CMAKE_INSTALL_DATADIR}/vistrel)

option(VISTREL_INSTALL_DEMO "Install the demo application bin/vistrel-demo" ON)

if(VISTREL_GUI)
  if(VISTREL_INSTALL_DEMO)
    install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vistrel-demo DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/data/vistrel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/data/vistrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
