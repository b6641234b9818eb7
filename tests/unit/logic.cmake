# Unit tests of the system-free logic, linked against the fake platform layer.
add_executable(logic_test
  ${CMAKE_CURRENT_LIST_DIR}/elapsed_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fileprompt_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scanner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wtf8_test.cpp
)
target_link_libraries(logic_test PRIVATE flogscan_test_support flogscan_logic GTest::gtest_main)
if(CMAKE_CROSSCOMPILING)
  gtest_discover_tests(logic_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
else()
  gtest_discover_tests(logic_test)
endif()
