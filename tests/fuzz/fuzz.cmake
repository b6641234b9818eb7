# Fuzz targets. In an ordinary build each one is a plain executable that replays its committed
# corpus (tests/fuzz/corpus/<target>/) as a regression test, with no fuzzing engine. Configured
# with FLOGSCAN_FUZZ and clang (the fuzz preset, which scripts/fuzz uses), they become
# libFuzzer binaries.
set(flogscan_fuzz_dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
set(flogscan_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

if(FLOGSCAN_FUZZ)
  # The engine follows the coverage of the program's own code, so the logic is instrumented
  # too; whatever links it then needs the sanitizers' runtime.
  target_compile_options(flogscan_logic_objects PRIVATE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(flogscan_logic_objects INTERFACE -fsanitize=address,undefined)
endif()

# A target links the logic's archive, which gives it only the modules it reaches: the fake
# platform stands in for the few platform operations those modules call.
function(flogscan_add_fuzz_target name)
  set(target ${name}_fuzz)
  add_executable(${target}
    ${flogscan_fuzz_dir}/${name}_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/fake_platform.cpp
    ${ARGN}
  )
  target_include_directories(${target} PRIVATE ${flogscan_fuzz_dir} ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE flogscan_logic)
  if(FLOGSCAN_FUZZ)
    target_compile_options(${target} PRIVATE ${flogscan_fuzz_flags} -fno-omit-frame-pointer -g
      -fsanitize-coverage-ignorelist=${flogscan_fuzz_dir}/harness.ignorelist)
    target_link_options(${target} PRIVATE ${flogscan_fuzz_flags})
  else()
    target_sources(${target} PRIVATE ${flogscan_fuzz_dir}/replay_main.cpp)
    add_test(NAME fuzz_replay_${name} COMMAND ${target} ${flogscan_fuzz_dir}/corpus/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

set(flogscan_fuzz_scanner_sources
  ${flogscan_fuzz_dir}/scanner_check.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/reference_scan.cpp
)
flogscan_add_fuzz_target(scanner ${flogscan_fuzz_scanner_sources})
flogscan_add_fuzz_target(scanner_many ${flogscan_fuzz_scanner_sources})
flogscan_add_fuzz_target(paths)
flogscan_add_fuzz_target(elapsed)
