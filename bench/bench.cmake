# The scan-core benchmark (Google Benchmark). Included from the top-level build when
# FLOGSCAN_BENCH is ON; bench/run drives it together with the whole-program comparison.
find_package(benchmark REQUIRED)

# The scanner's module pulls in the console and the stop, which reach the platform layer, so
# the real layer is linked in with its entry point renamed: the benchmark brings its own.
if(WIN32)
  add_library(scan_benchmark_platform OBJECT ${PROJECT_SOURCE_DIR}/src/platform/windows.cpp)
  target_compile_definitions(scan_benchmark_platform PRIVATE wmain=flogscan_platform_entry)
else()
  add_library(scan_benchmark_platform OBJECT ${PROJECT_SOURCE_DIR}/src/platform/posix.cpp)
  target_compile_definitions(scan_benchmark_platform PRIVATE main=flogscan_platform_entry)
endif()
target_link_libraries(scan_benchmark_platform PRIVATE flogscan_logic)

add_executable(scan_benchmark
  ${PROJECT_SOURCE_DIR}/bench/scan_benchmark.cpp
  $<TARGET_OBJECTS:scan_benchmark_platform>
)
target_link_libraries(scan_benchmark PRIVATE flogscan_logic benchmark::benchmark)

# The floor that bench/run measures the whole program against: reading the mapped file.
if(NOT WIN32)
  add_executable(floor ${PROJECT_SOURCE_DIR}/bench/floor.cpp)
endif()
