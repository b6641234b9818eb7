# The benchmarks. Included from the top-level build when FLOGSCAN_BENCH is ON; bench/run drives
# them together with the whole-program comparison.
if(WIN32)
  # The floor that bench/run measures flogscan.exe against under Wine: the least a Windows
  # program must do for the same output, linked as the program is, its chunks the program's.
  add_executable(floor ${PROJECT_SOURCE_DIR}/bench/floor_windows.cpp)
  target_link_libraries(floor PRIVATE flogscan_plan shell32 flogscan_warnings)
  return()
endif()

# The scan-core benchmark (Google Benchmark). The scan plans its workers by the processors the
# platform layer counts, and the whole extraction reads files through it, so the real layer is
# linked in; the benchmark brings its own entry point.
find_package(benchmark REQUIRED)
add_executable(scan_benchmark ${PROJECT_SOURCE_DIR}/bench/scan_benchmark.cpp)
set_target_properties(scan_benchmark PROPERTIES FLOGSCAN_PLATFORM flogscan_platform)
target_link_libraries(scan_benchmark PRIVATE flogscan_logic benchmark::benchmark flogscan_warnings)

# The floor that bench/run measures the whole program against: reading the mapped file, shared
# out by the program's own plan, linked as the program is.
add_executable(floor ${PROJECT_SOURCE_DIR}/bench/floor.cpp)
target_link_options(floor PRIVATE ${FLOGSCAN_STATIC_RUNTIME_OPTIONS})
target_link_libraries(floor PRIVATE flogscan_plan flogscan_warnings)
