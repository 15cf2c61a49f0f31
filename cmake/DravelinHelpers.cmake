# dravelin_add_subdirs(DIR...): add_subdirectory for each folder, so that a layer lists its parts once.
function(dravelin_add_subdirs)
  foreach(dir IN LISTS ARGN)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# dravelin_test(NAME SOURCES... LIBS ...): a GoogleTest binary registered with CTest. Every test
# binary links the shared test support (tests/support): temporary folders, test data paths.
function(dravelin_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} dravelin_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  # Test support headers are included from the repository root ("tests/...").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    DRAVELIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DRAVELIN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    DRAVELIN_LIBRARY_PATH="$<TARGET_FILE:KexBaseSources>"
    DRAVELIN_RUNNER_PATH="$<TARGET_FILE:dravelin>")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
