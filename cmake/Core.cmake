# The core: everything that is not a dialog or a window. It never links Qt.
# Files of the desktop program (dialogs, windows, the Qt screen) are left out by name.
file(GLOB KOBALIN_CORE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/support/*.cpp
  ${PROJECT_SOURCE_DIR}/settings/*.cpp
  ${PROJECT_SOURCE_DIR}/seed/*.cpp
  ${PROJECT_SOURCE_DIR}/migrate/*.cpp
  ${PROJECT_SOURCE_DIR}/db/*.cpp
  ${PROJECT_SOURCE_DIR}/jobs/*.cpp)
list(FILTER KOBALIN_CORE_SOURCES EXCLUDE REGEX "(Dlg|CProgressPopup|CQt[A-Za-z]*)\\.cpp$")

add_library(kobalin_core STATIC ${KOBALIN_CORE_SOURCES} ${KOBALIN_SYSDATA_SOURCE})
target_include_directories(kobalin_core PUBLIC ${PROJECT_SOURCE_DIR})
# odbcinst: the database layer reads the driver registration (SQLGetPrivateProfileString).
pkg_check_modules(ODBCINST REQUIRED IMPORTED_TARGET odbcinst)
target_link_libraries(kobalin_core PUBLIC PkgConfig::SQLITE3 PkgConfig::ODBC PkgConfig::ODBCINST)
