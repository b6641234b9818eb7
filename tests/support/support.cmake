# Supports of the unit tests: the fake platform layer, and the reference scanner with the
# program's own scan beside it. The fuzz targets compile the same sources as part of their
# harness (tests/fuzz/fuzz.cmake), so that they are built with the targets' own options.
add_library(flogscan_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reference_scan.cpp
)
target_include_directories(flogscan_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(flogscan_test_support PUBLIC flogscan_logic)
