# Packages, made by cpack in a build folder:
#  - on Linux a Debian package, quillery_1.0-1_amd64.deb: quillery, qvdb, the
#    desktop entry and icon (installed by app/), the manual pages; its
#    dependencies come from the binaries (dpkg-shlibdeps);
#  - in the Windows cross build qvdb-1.0-win64.zip: qvdb.exe and a short text
#    on its use.
set(QV_PACKAGE_VERSION ${PROJECT_VERSION})
set(QV_MAINTAINER "Quillery developers <developers@quillery.example.org>")

if(WIN32)
  # Everything at the top of the zip.
  set(CMAKE_INSTALL_BINDIR "." CACHE PATH "" FORCE)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/package/qvdb-windows.txt DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME qvdb-${QV_PACKAGE_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  # Manual pages and the package's changelog go in compressed, as Debian has them.
  find_program(QV_GZIP gzip)
  set(QV_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package-docs)
  file(MAKE_DIRECTORY ${QV_PACKAGE_DOCS})
  foreach(src docs/man/quillery.1 docs/man/qvdb.1 docs/package/changelog)
    get_filename_component(name ${src} NAME)
    if(name STREQUAL "changelog")
      set(name changelog.Debian)
    endif()
    add_custom_command(OUTPUT ${QV_PACKAGE_DOCS}/${name}.gz
      COMMAND ${QV_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${src} > ${QV_PACKAGE_DOCS}/${name}.gz
      DEPENDS ${CMAKE_SOURCE_DIR}/${src} VERBATIM)
    list(APPEND QV_PACKAGE_DOC_FILES ${QV_PACKAGE_DOCS}/${name}.gz)
  endforeach()
  add_custom_target(qvpackagedocs ALL DEPENDS ${QV_PACKAGE_DOC_FILES})
  install(FILES ${QV_PACKAGE_DOCS}/quillery.1.gz ${QV_PACKAGE_DOCS}/qvdb.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QV_PACKAGE_DOCS}/changelog.Debian.gz ${CMAKE_SOURCE_DIR}/docs/package/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillery)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_NAME quillery)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${QV_PACKAGE_VERSION})
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QV_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; cpack indents these
  # lines and turns the empty one into the paragraph mark.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quillery shows a legal office's clients, the matters handled for each and
the deeds and papers held for them, kept as dBASE tables (.dbf, .ndx, .dbt)
on a shared folder that several copies of the program, on Linux and on
Windows, browse at once.

The package holds the window (quillery) and the command-line tool qvdb,
which inspects, queries and repairs the tables.")
endif()

set(CPACK_PACKAGE_NAME quillery)
set(CPACK_PACKAGE_VENDOR "Quillery developers")
set(CPACK_PACKAGE_CONTACT ${QV_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${QV_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client, matter and deed enquiry for a small legal office")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
