# dravelin_add_subdirs(DIR...): add_subdirectory for each folder, so that a layer lists its parts once.
function(dravelin_add_subdirs)
  foreach(dir IN LISTS ARGN)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# dravelin_test(NAME SOURCES... LIBS ... [LABELS ...]): a GoogleTest binary registered with CTest.
# Every test binary links the shared test support (tests/support). LABELS become CTest labels of
# every test of the binary; "threads" marks tests of threaded code, which the ThreadSanitizer tree
# (DRAVELIN_SANITIZE=thread) builds and runs alone.
function(dravelin_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # A tree for the tests of one label (DRAVELIN_TEST_LABEL) builds the others only when asked and
  # registers none of them.
  set(left_out FALSE)
  if(DRAVELIN_TEST_LABEL AND NOT DRAVELIN_TEST_LABEL IN_LIST T_LABELS)
    set(left_out TRUE)
  endif()
  if(left_out)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${name} ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} dravelin_test_support dravelin_test_live_object_check GTest::gtest GTest::gtest_main GTest::gmock)
  if(TARGET dravelin_test_pch)
    target_precompile_headers(${name} REUSE_FROM dravelin_test_pch)
  endif()
  # Test support headers are included from the repository root ("tests/...").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    DRAVELIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DRAVELIN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    DRAVELIN_LIBRARY_PATH="$<TARGET_FILE:KexBaseSources>"
    DRAVELIN_RUNNER_PATH="$<TARGET_FILE:dravelin>")
  foreach(label IN LISTS T_LABELS)
    set_property(GLOBAL APPEND PROPERTY DRAVELIN_TEST_LABELS ${label})
    set_property(GLOBAL APPEND PROPERTY DRAVELIN_TESTS_LABELLED_${label} ${name})
  endforeach()
  if(left_out)
    return()
  endif()
  set(properties TIMEOUT 600)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
