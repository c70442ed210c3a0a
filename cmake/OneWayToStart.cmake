# cmake -DSOURCE_DIR=<checkout> -P OneWayToStart.cmake
# Fails, naming file and line, when a test or a benchmark starts a program other than through
# tests/common/ChildProcess, which bounds its waits, ends what it started and reads its streams
# without a shell in between. A fork that only runs the test's own code (a lock held by another
# process) starts no program and is left alone.
cmake_minimum_required(VERSION 3.25)
set(folders tests bench fuzz)
set(the_one_way tests/common/ChildProcess.cpp)
set(other_way "(^|[^A-Za-z0-9_])(popen|system|posix_spawnp?|exec[lv]p?e?|execvpe|fexecve|vfork|forkpty)[ \t]*\\(")
set(found "")
foreach(folder ${folders})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    if(name STREQUAL the_one_way)
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "${other_way}")
    foreach(line ${lines})
      string(APPEND found "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "programs started other than through ChildProcess (tests/common/ChildProcess.h):${found}")
endif()
message(STATUS "every program of ${folders} starts through ChildProcess")
