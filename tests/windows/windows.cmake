# Tests of the Windows platform layer against the real system; in the Windows build only,
# where they run under Wine.
if(WIN32)
  add_executable(windows_platform_test ${CMAKE_CURRENT_LIST_DIR}/platform_test.cpp)
  target_link_libraries(windows_platform_test PRIVATE flogscan_logic flogscan_platform
    GTest::gtest_main)
  # A cold Wine prefix can take longer than the default five seconds to list the tests.
  gtest_discover_tests(windows_platform_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endif()
