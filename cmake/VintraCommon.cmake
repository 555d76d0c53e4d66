# Shared compile settings and helpers for every target of the project.

# Assertions stay on in RelWithDebInfo: they guard invariants, not debugging aids.
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

set(VINTRA_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# vintra_warnings(target): the project's warning set for our own code (not third-party sources).
function(vintra_warnings target)
  target_compile_options(${target} PRIVATE ${VINTRA_WARNINGS})
endfunction()

# vintra_test_target(target): counts the executable among the tests, which the target vintra_tests builds
# (see tests/CMakeLists.txt). Tests that are not made by vintra_add_test name their executables here too.
function(vintra_test_target target)
  set_property(GLOBAL APPEND PROPERTY VINTRA_TEST_TARGETS ${target})
endfunction()

# vintra_add_test(name LABEL label SOURCES ... LIBS ... [ENV k=v ...])
# One GoogleTest executable registered test by test with CTest under the given label.
function(vintra_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vintra_test_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  vintra_warnings(${name})
  # 15 minutes: speech-library cases on four compute threads each take minutes on a loaded machine.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  # The environment goes through `env` as the test's launcher: gtest_discover_tests flattens a
  # list-valued ENVIRONMENT property to its first entry, and the launcher also serves discovery.
  set(launcher env QT_QPA_PLATFORM=offscreen ${T_ENV})
  # AddressSanitizer intercepts dlopen, so a library loaded by name is looked up on the sanitizer
  # runtime's search path instead of the caller's RUNPATH: the inference engine would not find the
  # translation interface beside it. The build's library folder is named to it explicitly.
  if(VINTRA_SANITIZE_ADDRESS)
    list(APPEND launcher "LD_LIBRARY_PATH=${VINTRA_LIB_DIR}")
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
endfunction()

# vintra_add_child_dirs(): adds every immediate subdirectory that has a CMakeLists.txt, in name order,
# so that a new component or test folder needs no edit of its parent.
function(vintra_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vintra_add_dirs(dir ...): adds the listed directories that exist (build order matters for them).
macro(vintra_add_dirs)
  foreach(_vintra_dir ${ARGN})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_vintra_dir}/CMakeLists.txt")
      add_subdirectory(${_vintra_dir})
    endif()
  endforeach()
endmacro()

# vintra_add_test_labels(target label...): gives every discovered test of the target all these labels.
# (A list-valued property does not survive gtest_discover_tests, so the labels are set by a CTest include
# that runs after the discovered tests are defined.)
function(vintra_add_test_labels target)
  list(JOIN ARGN ";" joined)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}"
    "if(DEFINED ${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${joined}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# vintra_add_test_files(LIBS ... [LABEL default] [ENV k=v ...] [TIMEOUT s])
# Every *Tests.cpp in the current folder becomes its own test executable named after the file. A file may
# choose its CTest label with a first-line comment "// ctest-label: <label> [more labels]"; otherwise LABEL
# is used.
function(vintra_add_test_files)
  cmake_parse_arguments(F "" "LABEL;TIMEOUT;PREFIX" "LIBS;ENV;EXTRA_SOURCES" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Tests.cpp")
  foreach(file IN LISTS test_files)
    get_filename_component(stem "${file}" NAME_WE)
    file(STRINGS "${file}" first_line LIMIT_COUNT 1)
    set(label "${F_LABEL}")
    set(more_labels)
    if(first_line MATCHES "^// ctest-label: *([A-Za-z0-9_ -]+)")
      string(STRIP "${CMAKE_MATCH_1}" named)
      string(REGEX REPLACE " +" ";" named "${named}")
      list(POP_FRONT named label)
      set(more_labels ${named})
    endif()
    set(timeout_arg)
    if(F_TIMEOUT)
      set(timeout_arg TIMEOUT ${F_TIMEOUT})
    endif()
    vintra_add_test(${F_PREFIX}${stem} LABEL "${label}" SOURCES "${file}" ${F_EXTRA_SOURCES}
      LIBS ${F_LIBS} ENV ${F_ENV} ${timeout_arg})
    if(more_labels)
      vintra_add_test_labels(${F_PREFIX}${stem} ${label} ${more_labels})
    endif()
  endforeach()
endfunction()
