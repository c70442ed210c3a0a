# -DKOBALIN_SANITIZE=ON builds everything with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer; the first finding ends the program with an error, so a test
# that meets one fails. -DKOBALIN_FUZZ=ON (clang only) adds the libFuzzer targets of fuzz/
# and gives every object the coverage feedback they need.
option(KOBALIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KOBALIN_FUZZ "Build the libFuzzer targets (clang; needs KOBALIN_SANITIZE)" OFF)

if(KOBALIN_FUZZ AND NOT (KOBALIN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  message(FATAL_ERROR "KOBALIN_FUZZ needs clang and KOBALIN_SANITIZE: -DCMAKE_CXX_COMPILER=clang++-14 -DKOBALIN_SANITIZE=ON")
endif()

if(KOBALIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(KOBALIN_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()

  # The options every sanitized program runs with. Leaks are reported, except those of
  # the third-party libraries named in lsan.supp. intercept_tls_get_addr=0 is also built
  # into every program (SanitizerDefaults.cpp, which says why); it is repeated here so
  # that these lines show every option in force.
  find_program(KOBALIN_LLVM_SYMBOLIZER NAMES llvm-symbolizer-14 llvm-symbolizer)
  set(KOBALIN_SANITIZER_ENV
    "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0")
  if(KOBALIN_LLVM_SYMBOLIZER)
    list(APPEND KOBALIN_SANITIZER_ENV "ASAN_SYMBOLIZER_PATH=${KOBALIN_LLVM_SYMBOLIZER}")
  endif()

  # ctest reads sanitizer-env.cmake before it starts the tests, so every test program and
  # every process it starts has them; scripts/fuzz sources sanitizer-env.sh.
  set(cmakeEnv "")
  set(shellEnv "")
  foreach(entry ${KOBALIN_SANITIZER_ENV})
    string(REGEX MATCH "^[A-Z_]+" name "${entry}")
    string(REGEX REPLACE "^[A-Z_]+=" "" value "${entry}")
    string(APPEND cmakeEnv "set(ENV{${name}} \"${value}\")\n")
    string(APPEND shellEnv "export ${name}='${value}'\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer-env.cmake "${cmakeEnv}")
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer-env.sh "${shellEnv}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/sanitizer-env.cmake)
endif()

# Gives every executable defined so far the built-in sanitizer options. Called once, after
# all targets are defined, so that no program of the sanitizer build goes without them.
function(kobalin_sanitize_executables)
  if(NOT KOBALIN_SANITIZE)
    return()
  endif()
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
  endwhile()
endfunction()
