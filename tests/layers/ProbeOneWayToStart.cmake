# cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -P ProbeOneWayToStart.cmake
# The start check run over a scratch tree of one-line tests: each way other than ChildProcess
# must be named in its failure, and a fork that runs the test's own code must not.
cmake_minimum_required(VERSION 3.25)
set(other_ways
  "popen|    FILE* pipe = ::popen(command.c_str(), \"r\")"
  "system|    if (std::system(\"command -v man\") != 0)"
  "spawn|    ::posix_spawnp(&pid, \"sh\", nullptr, &attributes, argv.data(), environ)"
  "execve|    ::execve(argv[0], argv.data(), envp.data())"
  "execvp|    execvp(argv[0], argv.data())"
  "forkpty|    pid = ::forkpty(&terminal, nullptr, nullptr, nullptr)"
  "vfork|    pid = vfork()")
set(allowed "fork|    const pid_t child = ::fork()")
file(REMOVE_RECURSE ${WORK_DIR})
foreach(case ${other_ways} ${allowed})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 line)
  file(WRITE ${WORK_DIR}/tests/${name}.cpp "void Start()\n{\n${line}\n}\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${SOURCE_DIR}/cmake/OneWayToStart.cmake
  RESULT_VARIABLE result ERROR_VARIABLE report OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the start check passed a tree of programs started other ways")
endif()
foreach(case ${other_ways})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  string(FIND "${report}" "tests/${name}.cpp:" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the start check let ${name} by:\n${report}")
  endif()
endforeach()
string(FIND "${report}" "tests/fork.cpp:" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the start check refused a fork that starts no program:\n${report}")
endif()
message(STATUS "the start check refused each other way and left the fork alone")
