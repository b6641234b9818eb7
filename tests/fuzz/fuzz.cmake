# Fuzz targets. In an ordinary build each one is a plain executable that replays its committed
# corpus (tests/fuzz/corpus/<target>/) as a regression test, with no fuzzing engine. Configured
# with -DFLOGSCAN_FUZZ=ON and clang (scripts/fuzz does that), they become libFuzzer binaries.
set(flogscan_fuzz_dir ${PROJECT_SOURCE_DIR}/tests/fuzz)

function(flogscan_add_fuzz_target name)
  set(target ${name}_fuzz)
  add_executable(${target}
    ${flogscan_fuzz_dir}/${name}_fuzz.cpp
    ${ARGN}
  )
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${flogscan_fuzz_dir}
    ${PROJECT_SOURCE_DIR}/tests/support)
  if(FLOGSCAN_FUZZ)
    # The program's own sources are compiled into the target so that they are instrumented.
    set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_compile_options(${target} PRIVATE ${fuzz_flags} -fno-omit-frame-pointer -g
      -fsanitize-coverage-ignorelist=${flogscan_fuzz_dir}/harness.ignorelist)
    target_link_options(${target} PRIVATE ${fuzz_flags})
  else()
    target_sources(${target} PRIVATE ${flogscan_fuzz_dir}/replay_main.cpp)
    add_test(NAME fuzz_replay_${name} COMMAND ${target} ${flogscan_fuzz_dir}/corpus/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

set(flogscan_fuzz_scanner_sources
  ${flogscan_fuzz_dir}/scanner_check.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fake_platform.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/reference_scan.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/console.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/extractor.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/paths.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/stop.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/unicode.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/wtf8.cpp
)
flogscan_add_fuzz_target(scanner ${flogscan_fuzz_scanner_sources})
flogscan_add_fuzz_target(scanner_many ${flogscan_fuzz_scanner_sources})
flogscan_add_fuzz_target(paths
  ${PROJECT_SOURCE_DIR}/tests/support/fake_platform.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/paths.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/stop.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/unicode.cpp
  ${PROJECT_SOURCE_DIR}/src/utils/wtf8.cpp
)
flogscan_add_fuzz_target(elapsed
  ${PROJECT_SOURCE_DIR}/src/utils/elapsed.cpp
)
