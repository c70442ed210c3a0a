# Run by CPack after it made the Debian package: takes the entry of /opt itself out of the
# package's data. CPack lists every parent directory of the files; dpkg would then count /opt
# as the package's, warn that it is not empty on removal and remove it where it is empty.
# base-files makes /opt on every Debian system, so the package lists only /opt/kobalin and below.
# The data is packed anew from its members in their order (GNU tar's --delete damages
# the archives CPack writes).
foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(work ${deb}.parts)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/tree)
  execute_process(COMMAND ar x ${deb} WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB control RELATIVE ${work} ${work}/control.tar.*)
  if(NOT EXISTS ${work}/data.tar.gz)
    message(FATAL_ERROR "${deb}: no data.tar.gz")
  endif()
  execute_process(COMMAND tar -xzpf data.tar.gz -C tree WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND tar -tzf data.tar.gz WORKING_DIRECTORY ${work} OUTPUT_VARIABLE members
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "(^|\n)\\./opt/\n" "\\1" members "${members}")
  file(WRITE ${work}/members "${members}")
  file(REMOVE ${work}/data.tar.gz)
  execute_process(COMMAND tar -cf data.tar --format=gnu --no-recursion --numeric-owner --owner=0 --group=0
    -C tree -T members WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -9n data.tar WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${deb})
  # The members in the order dpkg requires; D: no time stamps or owners.
  execute_process(COMMAND ar rcD ${deb} debian-binary ${control} data.tar.gz WORKING_DIRECTORY ${work}
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${work})
endforeach()
