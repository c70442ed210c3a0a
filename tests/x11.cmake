# The real desktop program under an X server (Xvfb) with a window manager (openbox), driven
# with xdotool. Skipped, with the reason, where no X server can start.
if(TARGET kobalin)
  set(KOBALIN_X_DISPLAYS "90-119" CACHE STRING "Display numbers the X tests may use (first-last)")
  kobalin_add_test(NAME x11_tests DATABASES postgresql sqlserver
    SOURCES x11/XSession.cpp x11/DesktopDriver.cpp x11/MessagePicture.cpp
            x11/ServerStandIns.cpp x11/SessionBus.cpp x11/DesktopTest.cpp
    LIBRARIES kobalin_desktop)
  # Paints a box as the program would under a given locale, for comparing with the one shown.
  add_executable(x11_box_painter x11/BoxPainter.cpp)
  target_link_libraries(x11_box_painter PRIVATE kobalin_desktop)
  target_compile_definitions(x11_tests PRIVATE KOBALIN_DESKTOP_PROGRAM="$<TARGET_FILE:kobalin>"
    KOBALIN_BOX_PAINTER="$<TARGET_FILE:x11_box_painter>")
  add_dependencies(x11_tests kobalin x11_box_painter)
  set_property(TEST ${KOBALIN_TEST_RUNS} APPEND PROPERTY ENVIRONMENT KOBALIN_X_DISPLAYS=${KOBALIN_X_DISPLAYS})
  # Only the want of an X server skips a run; a test skipped for its database leaves the rest counted.
  set_property(TEST ${KOBALIN_TEST_RUNS} PROPERTY SKIP_REGULAR_EXPRESSION "no X server c(an|ould)")
endif()
