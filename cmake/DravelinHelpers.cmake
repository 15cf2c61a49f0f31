# add_subdirectory for folders that hold a CMakeLists.txt; lets a layer list its parts once.
# DRAVELIN_EXCLUDE (a list of folder paths relative to the root) leaves folders out.
set(DRAVELIN_EXCLUDE "" CACHE STRING "Folders (relative to the source root) to leave out of the build")
function(dravelin_add_subdirs)
  foreach(dir IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    if(rel IN_LIST DRAVELIN_EXCLUDE)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# dravelin_test(NAME SOURCES... LIBS ... [LABELS ...]): a GoogleTest binary registered with CTest.
function(dravelin_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Test support headers are included from the repository root ("tests/...").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    DRAVELIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DRAVELIN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    DRAVELIN_LIBRARY_PATH="$<TARGET_FILE:KexBaseSources>"
    DRAVELIN_RUNNER_PATH="$<TARGET_FILE:dravelin>")
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
