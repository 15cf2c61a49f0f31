# The fuzz targets and the libraries each links: fuzz/<name>_fuzzer.cpp defines fuzzOne for
# <name>. Included by fuzz/ (libFuzzer binaries) and tests/fuzz/ (the replay tests).
set(DRAVELIN_FUZZ_TARGETS
  "delimited_reader:kex_delimited,quorl_io"
  "delimited_dialect:kex_delimited,quorl_io"
  "line_reader:quorl_io"
  "file_source:quorl_io"
  "xpt_layout:xpt_layout"
  "xpt_reader:kex_xpt"
  "xml_functions:quorl_xml"
  "xml_reader:kex_xml"
  "cache_record:quorl_caches"
  "node_encoding:quorl_caches"
  "index_file:quorl_caches"
  "snapshot_file:quorl_caches"
  "definition_file:quorl_database"
  "spreadsheet:quorl_sheets"
  "training_data:quorl_models,quorl_database"
)

# dravelin_fuzz_body(target name libs): adds the sources and libraries of fuzz target name to
# target. The helpers every target shares (fuzz_support.cpp) are compiled once, into
# dravelin_fuzz_support.
function(dravelin_fuzz_body target name libs)
  set(fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
  if(NOT TARGET dravelin_fuzz_support)
    add_library(dravelin_fuzz_support OBJECT ${fuzz_dir}/fuzz_support.cpp)
    target_include_directories(dravelin_fuzz_support PUBLIC ${fuzz_dir})
  endif()
  target_sources(${target} PRIVATE ${fuzz_dir}/${name}_fuzzer.cpp)
  target_include_directories(${target} PRIVATE ${fuzz_dir} ${PROJECT_SOURCE_DIR}
    # The encodings of the caches library are internal to it and fuzzed directly.
    ${PROJECT_SOURCE_DIR}/host/caches/src)
  string(REPLACE "," ";" libs "${libs}")
  target_link_libraries(${target} PRIVATE dravelin_fuzz_support ${libs})
endfunction()
