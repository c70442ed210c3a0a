# The Debian package, built from a configured and built tree with
#   cpack -G DEB --config build/CPackConfig.cmake -B build/package
# It holds the installation directory /opt/kobalin as `cmake --install` lays it out (the two
# programs, the driver registration they use on their own, the templates), and what a
# desktop expects in the standard places: the entry in /usr/share/applications, the icon in
# the hicolor theme, the programs on the PATH. Those go only into the package (component
# "system"), never into a plain `cmake --install`. system.cfg and system.csb are the
# operator's: the package neither ships nor removes them.
set(KOBALIN_PACKAGE_PREFIX /opt/kobalin)

if(KOBALIN_DESKTOP)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icon-128.xpm DESTINATION /usr/share/icons/hicolor/32x32/apps
    RENAME kobalin.xpm COMPONENT system EXCLUDE_FROM_ALL)
  install(CODE "
    set(dir \"\$ENV{DESTDIR}/usr/share/applications\")
    file(MAKE_DIRECTORY \"\${dir}\")
    file(WRITE \"\${dir}/kobalin.desktop\" \"[Desktop Entry]
Type=Application
Name=Kobalin
Name[zh_CN]=系统初始化
Comment=Database connection and master data of the point-of-sale suite
Exec=${KOBALIN_PACKAGE_PREFIX}/kobalin
Path=${KOBALIN_PACKAGE_PREFIX}
Icon=kobalin
Terminal=false
Categories=Office;Database;
\")" COMPONENT system EXCLUDE_FROM_ALL)
  set(KOBALIN_PACKAGE_PROGRAMS kobalin kobalin-cli)
else()
  set(KOBALIN_PACKAGE_PROGRAMS kobalin-cli)
endif()
# The programs find their files beside themselves through /proc/self/exe, links followed.
foreach(program ${KOBALIN_PACKAGE_PROGRAMS})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
    file(CREATE_LINK ${KOBALIN_PACKAGE_PREFIX}/${program} \"\$ENV{DESTDIR}/usr/bin/${program}\" SYMBOLIC)"
    COMPONENT system EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PACKAGE_NAME kobalin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kobalin")
set(CPACK_PACKAGE_CONTACT "Kobalin maintainers <kobalin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Set-up of a restaurant point-of-sale suite: database connection and master data")
set(CPACK_PACKAGE_DESCRIPTION "Kobalin keeps the suite's database connection in system.cfg and fills its
master tables, from the Access file system.csb or from built-in data. The desktop program
kobalin and the command-line tool kobalin-cli are installed in /opt/kobalin, where
system.cfg and system.csb belong.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${KOBALIN_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
# Every component in one package: the installation directory and the system's places.
set(CPACK_COMPONENTS_ALL Unspecified system)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link come from dpkg-shlibdeps (Qt 6, unixODBC, SQLite); what they
# load or show at run time is named here: the drivers behind "SQL Server" and "Microsoft Access
# Driver (*.mdb)", the platform plugin of Qt, and a font with Chinese glyphs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, tdsodbc, odbc-mdbtools")
if(KOBALIN_DESKTOP)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
endif()
include(CPack)
