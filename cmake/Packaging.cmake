# `cpack -G DEB` in a build folder makes one Debian package, pagelight, with both programs, their
# manual pages, the menu entry, icons and completions. Its dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)

set(PAGELIGHT_PACKAGE_MAINTAINER "Pagelight developers <pagelight@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# The documentation folder every Debian package has: its copyright and (as a native package)
# changelog.gz, compressed without name or time so that it is the same bytes at every build.
set(doc_folder ${CMAKE_INSTALL_DATADIR}/doc/pagelight)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_BINARY_DIR}/packaging/changelog
                           > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
                   VERBATIM)
add_custom_target(pagelight_package_changelog ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
# The copyright file ends with the notice of the font metrics the engine's tables are made from.
file(READ ${PROJECT_SOURCE_DIR}/packaging/deb/copyright copyright_text)
file(READ ${PROJECT_SOURCE_DIR}/engine/fonts/src/tables/StandardFonts.NOTICE.txt notice_text)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright "${copyright_text}\n${notice_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/deb/copyright
             ${PROJECT_SOURCE_DIR}/engine/fonts/src/tables/StandardFonts.NOTICE.txt)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${doc_folder})

set(CPACK_PACKAGE_NAME pagelight)
set(CPACK_PACKAGE_VENDOR "Pagelight")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PAGELIGHT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn the pages of PDF files into image files")
set(CPACK_PACKAGE_DESCRIPTION
    "Pagelight converts the pages of PDF files into BMP, JPEG, PNG, GIF and TIFF\n"
    "images, WMF and EMF metafiles and EPS files with its own PDF engine. The\n"
    "package holds the desktop program (pagelight) and the command line for batch\n"
    "work (pagelight-cli).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The faces of the standard fonts, and the CMaps of CJK text and fallback faces, are looked for
# at run time: no library links to them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-urw-base35")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "poppler-data, fonts-liberation2, fonts-dejavu-core")
# Folders 0755 and files 0644 (programs 0755), whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
