# Unit tests of the system-free logic, linked against a fake platform layer.
add_executable(logic_test
  ${CMAKE_CURRENT_LIST_DIR}/fake_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elapsed_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fileprompt_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scanner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wtf8_test.cpp
)
target_include_directories(logic_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(logic_test PRIVATE flogscan_logic GTest::gtest_main)
if(CMAKE_CROSSCOMPILING)
  gtest_discover_tests(logic_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
else()
  gtest_discover_tests(logic_test)
endif()
