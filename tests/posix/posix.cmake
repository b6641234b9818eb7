# Tests of the POSIX platform layer against the real system, in the native build only.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  add_executable(posix_platform_test ${CMAKE_CURRENT_LIST_DIR}/platform_test.cpp)
  target_link_libraries(posix_platform_test PRIVATE flogscan_logic flogscan_platform
    GTest::gtest_main)
  gtest_discover_tests(posix_platform_test)
endif()
