# Which parts of the installation each package holds (cpack reads this file
# once for each generator). The .deb takes the Debian files: the manual page
# compressed, the copyright and the changelog under /usr/share/doc/tullog.
# The .tar.gz takes the manual page as it is and README.md and LICENSE at its
# top. A plain installation (cmake --install) takes the program and the
# manual page alone.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(tullog_components program debian)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(tullog_components program manual archive)
endif()
if(DEFINED tullog_components)
  set(CPACK_INSTALL_CMAKE_PROJECTS)
  foreach(component IN LISTS tullog_components)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TULLOG_BUILD_DIR}" tullog ${component} /)
  endforeach()
endif()
