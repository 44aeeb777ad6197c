# Runs on the staging tree before cpack packs it: the manual pages
# compressed, the copyright file and changelog that every Debian package
# carries in its documentation directory, and the lintian overrides.
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(path MATCHES "/share/man/man[1-9]/[^/]+\\.[1-9]$")
    execute_process(COMMAND ${GZIP} -9nf ${path} COMMAND_ERROR_IS_FATAL ANY)
  elseif(IS_DIRECTORY ${path} AND path MATCHES "/share/doc/loquax$")
    file(COPY ${CPACK_LOQUAX_PACKAGING_DIR}/copyright DESTINATION ${path})
    file(COPY ${CPACK_LOQUAX_PACKAGING_DIR}/changelog DESTINATION ${path})
    execute_process(COMMAND ${GZIP} -9nf ${path}/changelog COMMAND_ERROR_IS_FATAL ANY)
    file(MAKE_DIRECTORY ${path}/../../lintian/overrides)
    file(COPY_FILE ${CPACK_LOQUAX_PACKAGING_DIR}/lintian-overrides ${path}/../../lintian/overrides/loquax)
  endif()
endforeach()
