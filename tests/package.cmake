# The Debian package built, installed with apt-get, run from /opt/kobalin and purged again.
# It installs on this machine, so it runs only as root (skipped otherwise), and only in the
# build as shipped: the sanitizer build's programs are not what a user installs.
if(TARGET kobalin AND NOT KOBALIN_SANITIZE)
  add_test(NAME package_deb COMMAND ${PROJECT_SOURCE_DIR}/scripts/package-test ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 2400)
endif()
