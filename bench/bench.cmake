# The benchmarks. Included from the top-level build when FLOGSCAN_BENCH is ON; bench/run drives
# them together with the whole-program comparison.
if(WIN32)
  # The floor that bench/run measures flogscan.exe against under Wine: the least a Windows
  # program must do for the same output, linked as the program is.
  add_executable(floor ${PROJECT_SOURCE_DIR}/bench/floor_windows.cpp)
  target_link_libraries(floor PRIVATE shell32)
  target_link_libraries(floor PRIVATE flogscan_warnings)
  return()
endif()

# The scan-core benchmark (Google Benchmark). The scanner's module pulls in the console and the
# stop, which reach the platform layer, so the real layer is linked in; the benchmark brings its
# own entry point.
find_package(benchmark REQUIRED)
add_executable(scan_benchmark ${PROJECT_SOURCE_DIR}/bench/scan_benchmark.cpp)
target_link_libraries(scan_benchmark PRIVATE flogscan_logic flogscan_platform benchmark::benchmark)

# The floor that bench/run measures the whole program against: reading the mapped file,
# linked as the program is.
add_executable(floor ${PROJECT_SOURCE_DIR}/bench/floor.cpp)
target_link_options(floor PRIVATE ${FLOGSCAN_STATIC_RUNTIME_OPTIONS})
