# The Debian package, built by scripts/package (a tree of its own, with Debian's hardening
# flags), or by hand from a configured and built tree with
#   cpack -G DEB --config build/CPackConfig.cmake -B build/package
# It holds the installation directory /opt/kobalin as `cmake --install` lays it out (the two
# programs, the driver registration they use on their own, the templates; the desktop entry
# of a plain installation excepted), and what a Debian system expects in the standard places:
# the programs on the PATH, the desktop entry, the icon, the manual pages, the bash
# completion, the README, the copyright and changelog, and the lintian overrides. Those go only into the
# package (component "system"), never into a plain `cmake --install`. system.cfg and
# system.csb are the operator's: the package neither ships nor removes them.
set(KOBALIN_PACKAGE_PREFIX /opt/kobalin)
set(KOBALIN_PACKAGE_MAINTAINER "Kobalin maintainers <packages@kobalin.example.org>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\" (the package's Maintainer field, changelog and copyright)")
set(KOBALIN_DEB_DIR ${CMAKE_BINARY_DIR}/deb-files)

# The changelog's date: SOURCE_DATE_EPOCH when set, so that a rebuild gives the same package.
string(TIMESTAMP KOBALIN_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/changelog.in ${KOBALIN_DEB_DIR}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/copyright.in ${KOBALIN_DEB_DIR}/copyright @ONLY)

# Installs SOURCE compressed as Debian wants it (gzip -9n: no name, no time stamp) at DESTINATION.
function(kobalin_install_gzipped source destination)
  install(CODE "
    set(target \"\$ENV{DESTDIR}${destination}\")
    get_filename_component(dir \"\${target}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${dir}\")
    execute_process(COMMAND gzip -9n -c \"${source}\" OUTPUT_FILE \"\${target}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"gzip ${source} failed\")
    endif()" COMPONENT system EXCLUDE_FROM_ALL)
endfunction()

set(KOBALIN_DOC /usr/share/doc/kobalin)
install(FILES ${KOBALIN_DEB_DIR}/copyright DESTINATION ${KOBALIN_DOC} COMPONENT system EXCLUDE_FROM_ALL)
kobalin_install_gzipped(${KOBALIN_DEB_DIR}/changelog ${KOBALIN_DOC}/changelog.gz)
# The manual pages send the reader to it for a quick start.
kobalin_install_gzipped(${PROJECT_SOURCE_DIR}/README.md ${KOBALIN_DOC}/README.md.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/deb/lintian-overrides DESTINATION /usr/share/lintian/overrides
  RENAME kobalin COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cli/kobalin-cli.bash DESTINATION /usr/share/bash-completion/completions
  RENAME kobalin-cli COMPONENT system EXCLUDE_FROM_ALL)

if(KOBALIN_DESKTOP)
  set(KOBALIN_PACKAGE_PROGRAMS kobalin kobalin-cli)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/kobalin.desktop.in ${KOBALIN_DEB_DIR}/kobalin.desktop @ONLY)
  install(FILES ${KOBALIN_DEB_DIR}/kobalin.desktop DESTINATION /usr/share/applications
    COMPONENT system EXCLUDE_FROM_ALL)
  # The icon scales; the PNGs are rendered from it when the package is made.
  set(icons /usr/share/icons/hicolor)
  install(FILES ${PROJECT_SOURCE_DIR}/res/kobalin.svg DESTINATION ${icons}/scalable/apps
    COMPONENT system EXCLUDE_FROM_ALL)
  foreach(size 48 64 128 256)
    install(CODE "
      set(dir \"\$ENV{DESTDIR}${icons}/${size}x${size}/apps\")
      file(MAKE_DIRECTORY \"\${dir}\")
      execute_process(COMMAND rsvg-convert -w ${size} -h ${size} -o \"\${dir}/kobalin.png\"
        \"${PROJECT_SOURCE_DIR}/res/kobalin.svg\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"rsvg-convert (librsvg2-bin) could not render the ${size}x${size} icon\")
      endif()" COMPONENT system EXCLUDE_FROM_ALL)
  endforeach()
else()
  set(KOBALIN_PACKAGE_PROGRAMS kobalin-cli)
endif()
foreach(program ${KOBALIN_PACKAGE_PROGRAMS})
  # The programs find their files beside themselves through /proc/self/exe, links followed.
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
    file(CREATE_LINK ${KOBALIN_PACKAGE_PREFIX}/${program} \"\$ENV{DESTDIR}/usr/bin/${program}\" SYMBOLIC)"
    COMPONENT system EXCLUDE_FROM_ALL)
  kobalin_install_gzipped(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 /usr/share/man/man1/${program}.1.gz)
endforeach()

set(CPACK_PACKAGE_NAME kobalin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kobalin")
set(CPACK_PACKAGE_CONTACT "${KOBALIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set-up of a restaurant point-of-sale suite's database and master data")
set(CPACK_PACKAGE_DESCRIPTION "Kobalin keeps the suite's database connection in system.cfg and fills its
master tables, from the Access file system.csb or from built-in data.
The desktop program kobalin and the command-line tool kobalin-cli are
installed in /opt/kobalin, where system.cfg and system.csb belong.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${KOBALIN_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
# The installation directory and the system's places in one package; the desktop entry of a
# plain installation (component "standalone") stays out: the package has its own.
set(CPACK_COMPONENTS_ALL Unspecified system)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link come from dpkg-shlibdeps (Qt 6, unixODBC, SQLite); what they
# load or show at run time is named here: the drivers behind "SQL Server" and "Microsoft Access
# Driver (*.mdb)", the platform plugin of Qt, and a font with Chinese glyphs. The stand-in
# registrations in /opt/kobalin/odbc name the PostgreSQL and SQLite drivers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tdsodbc, odbc-mdbtools")
if(KOBALIN_DESKTOP)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
endif()
# The completion in /usr/share/bash-completion is loaded by bash-completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql, libsqliteodbc")
# /opt belongs to the system (base-files makes it), not to this package.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebWithoutOpt.cmake)
include(CPack)
