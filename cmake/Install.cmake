# One self-contained installation directory, as the suite expects its files to sit together:
#   <prefix>/kobalin, kobalin-cli   the two programs (system.cfg and system.csb go beside them)
#   <prefix>/odbcinst.ini           the production driver registration, used by the programs
#                                    when ODBCSYSINI is not set
#   <prefix>/odbc/                  the registration templates (production, PostgreSQL, SQLite)
#   <prefix>/kobalin.desktop        the desktop entry (component "standalone": the Debian package
#                                    has its own in /usr/share/applications)
install(TARGETS kobalin-cli RUNTIME DESTINATION .)
install(FILES ${KOBALIN_ODBC_CONFIG_DIR}/odbcinst-production.ini DESTINATION . RENAME odbcinst.ini)
install(FILES
  ${KOBALIN_ODBC_CONFIG_DIR}/odbcinst-production.ini
  ${KOBALIN_ODBC_CONFIG_DIR}/odbcinst-postgresql.ini
  ${KOBALIN_ODBC_CONFIG_DIR}/odbcinst-sqlite.ini
  DESTINATION odbc)
install(FILES ${PROJECT_SOURCE_DIR}/res/demo-schema.sql DESTINATION odbc)
if(KOBALIN_DESKTOP)
  # The entry names the installed program by its absolute path, known only at install time.
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(WRITE \"\${dir}/kobalin.desktop\" \"[Desktop Entry]
Type=Application
Name=Kobalin
Name[zh_CN]=系统初始化
Comment=Database connection and master data of the point-of-sale suite
Exec=\${CMAKE_INSTALL_PREFIX}/kobalin
Path=\${CMAKE_INSTALL_PREFIX}
Terminal=false
Categories=Office;Database;
\")
    message(STATUS \"Installing: \${dir}/kobalin.desktop\")" COMPONENT standalone)
endif()
