# Run by cpack after it has made each package: a .tar.gz records the owner of
# every file as the builder's user id, which whoever unpacks it as root would
# then find owning them. Each .tar.gz is unpacked and packed again with every
# entry owned by root (uid and gid 0), the order of its entries sorted by name.
find_program(tullog_tar NAMES tar REQUIRED)
execute_process(COMMAND "${tullog_tar}" --version OUTPUT_VARIABLE tar_version)
if(NOT tar_version MATCHES "GNU tar")
  message(FATAL_ERROR "${tullog_tar} is not GNU tar, which the .tar.gz's owners need")
endif()
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  if(NOT archive MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(unpacked "${archive}.unpacked")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  execute_process(COMMAND "${tullog_tar}" -xzf "${archive}" -C "${unpacked}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB top RELATIVE "${unpacked}" "${unpacked}/*")
  execute_process(COMMAND "${tullog_tar}" --sort=name --owner=root:0 --group=root:0
      -czf "${archive}" -C "${unpacked}" ${top}
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${unpacked}")
endforeach()
