# The Unicode property module, built from its own source so the test needs no platform layer.
if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()

add_executable(unicode_test
  ${PROJECT_SOURCE_DIR}/tests/unit/unicode_test.cpp
  ${PROJECT_SOURCE_DIR}/src/text/unicode.cpp
)
target_include_directories(unicode_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(unicode_test PRIVATE GTest::gtest_main)
add_test(NAME unicode_test COMMAND unicode_test)

# The committed table must be what the generator makes from the installed Unicode data;
# the generator exits 77 when that data is absent, which counts as skipped.
add_test(NAME unicode_tables_regenerate
  COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/gen-unicode-tables.py
          --compare ${PROJECT_SOURCE_DIR}/src/text/unicode_tables.inc
)
set_tests_properties(unicode_tables_regenerate PROPERTIES SKIP_RETURN_CODE 77)
