# Run as a test (cmake -DVERSION=... -DSOURCE_DIR=... -P): every file that is
# written by hand and names the program's version names project()'s, the one
# the build generates tullog_version.h from. A version changed in
# CMakeLists.txt alone fails here until the manual page, the changelog and
# the README say it too.
foreach(variable VERSION SOURCE_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_version.cmake: ${variable} not set")
  endif()
endforeach()
string(REPLACE "." "\\." version_pattern "${VERSION}")
set(failures)

# check(FILE REGEX WHAT): FILE has a line matching REGEX, which names WHAT.
function(check file regex what)
  file(STRINGS "${SOURCE_DIR}/${file}" found REGEX "${regex}")
  if(NOT found)
    set(failures "${failures}\n  ${file}: ${what} is not ${VERSION}" PARENT_SCOPE)
  endif()
endfunction()

check(man/tullog.1 "^\\.Os tullog ${version_pattern}$" "the .Os line's version")
# The changelog's first line is its newest entry, whose version a Debian
# package takes as its own.
file(STRINGS "${SOURCE_DIR}/packaging/changelog.in" changelog LIMIT_COUNT 1)
if(NOT changelog MATCHES "^tullog \\(${version_pattern}\\) ")
  set(failures "${failures}\n  packaging/changelog.in: the newest entry's version is not ${VERSION}")
endif()
check(README.md "tullog_${version_pattern}_amd64\\.deb" "the .deb's name")
check(README.md "tullog-${version_pattern}-linux-x86_64\\.tar\\.gz" "the .tar.gz's name")
check(README.md "tullog-${version_pattern}-windows-x86_64\\.zip" "the .zip's name")

if(failures)
  message(FATAL_ERROR "the version written by hand differs from project()'s:${failures}")
endif()
