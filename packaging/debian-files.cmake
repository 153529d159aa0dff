# Makes the files a Debian package carries beside the program, in
# TULLOG_DEBIAN_FILES: the copyright in the machine-readable format, made
# from LICENSE; the changelog and the manual page compressed as Debian
# wants them (gzip -9n: best compression, no name or time stamp, so that the
# same sources give the same bytes). Run by the installation of the debian
# component, with TULLOG_SOURCE_DIR, TULLOG_DEBIAN_FILES and TULLOG_CONTACT
# set.
file(MAKE_DIRECTORY "${TULLOG_DEBIAN_FILES}")

# LICENSE: a title, a blank line, the copyright line, a blank line, the
# licence's terms.
file(READ "${TULLOG_SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "^[^\n]*\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no title, copyright line and terms")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
# In a field's continuation lines every line starts with a space, and a
# blank line is written as " .".
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(WRITE "${TULLOG_DEBIAN_FILES}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tullog
Upstream-Contact: ${TULLOG_CONTACT}

Files: *
Copyright: ${copyright_holders}
License: Expat

License: Expat
 ${terms}
")

configure_file("${TULLOG_SOURCE_DIR}/packaging/changelog.in" "${TULLOG_DEBIAN_FILES}/changelog" @ONLY)

foreach(pair "${TULLOG_DEBIAN_FILES}/changelog|changelog.gz" "${TULLOG_SOURCE_DIR}/man/tullog.1|tullog.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 plain)
  list(GET pair 1 packed)
  execute_process(COMMAND gzip -9n -c "${plain}" OUTPUT_FILE "${TULLOG_DEBIAN_FILES}/${packed}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
