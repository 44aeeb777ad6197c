# The Debian package: cpack -G DEB in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr. It holds whatever the install rules install;
# packaging/deb_fixup.cmake then compresses the manual pages and adds the
# files Debian asks for.
set(CPACK_PACKAGE_NAME loquax)
set(CPACK_PACKAGE_VENDOR "the loquax developers")
set(CPACK_PACKAGE_CONTACT "loquax developers <loquax@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "statistics pages from the logs of an IRC channel")
set(CPACK_PACKAGE_DESCRIPTION
    "loquax reads the plain-text logs of one IRC channel and writes a static\n"
    "XHTML page of statistics about it: activity over the last 31 days and by\n"
    "hour, the most active people with a random quote each, the most active\n"
    "people by period of the day, some topics and URLs, the most used words\n"
    "and a table of big numbers. The page is styled by CSS themes and comes\n"
    "in eleven languages. It is meant to run from cron.\n"
    "loquax-import converts the logs of other clients and bouncers (weechat,\n"
    "hexchat, znc, mirc, eggdrop and more) to the layout loquax reads.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LOQUAX_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# loquax-import reads the time zones of the system's database, which no
# library it links names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS tzdata)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_fixup.cmake)
# cpack passes on only the CPACK_ variables.
set(CPACK_LOQUAX_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
