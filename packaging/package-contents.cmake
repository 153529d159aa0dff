# Which parts of the installation each package holds (cpack reads this file
# once for each generator). The .deb takes the Debian files: the manual page
# compressed, the copyright and the changelog under /usr/share/doc/tullog,
# the zsh completion where Debian's zsh looks. The .tar.gz takes the manual
# page as it is and README.md and LICENSE at its top. A plain installation
# (cmake --install) takes the program, the manual page and the completions.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(tullog_components program completions debian)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(tullog_components program manual completions zsh_completion archive)
endif()
if(DEFINED tullog_components)
  set(CPACK_INSTALL_CMAKE_PROJECTS)
  foreach(component IN LISTS tullog_components)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_TULLOG_BUILD_DIR}" tullog ${component} /)
  endforeach()
endif()

# The .deb depends on the C library from the highest GLIBC_ symbol version
# the program needs. Every library it needs must come with the C library, or
# the package would not name it.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(READ "${CPACK_TULLOG_PROGRAM_NAMED_IN}" program)
  set(readelf "${CPACK_TULLOG_READELF}")
  if(NOT readelf)
    find_program(readelf NAMES readelf REQUIRED)
  endif()
  execute_process(COMMAND "${readelf}" --wide --dynamic --version-info "${program}"
    OUTPUT_VARIABLE program_needs COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" libraries "${program_needs}")
  foreach(library IN LISTS libraries)
    string(REGEX REPLACE "^Shared library: \\[(.*)\\]$" "\\1" library "${library}")
    if(NOT library MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|libpthread\\.so\\.0|libdl\\.so\\.2|librt\\.so\\.1|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+|ld64\\.so\\.[0-9]+)$")
      message(FATAL_ERROR "${program} needs ${library}, which is no part of the C library the package depends on")
    endif()
  endforeach()
  string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${program_needs}")
  set(highest "")
  foreach(version IN LISTS versions)
    string(REPLACE "Name: GLIBC_" "" version "${version}")
    if(highest STREQUAL "" OR version VERSION_GREATER highest)
      set(highest "${version}")
    endif()
  endforeach()
  if(highest STREQUAL "")
    message(FATAL_ERROR "${program} needs no GLIBC_ symbol version: cannot tell which C library it needs")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${highest})")
endif()
