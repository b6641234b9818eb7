# The program itself on a sparse file of more than 4 GiB. It needs that much memory, so it
# has a label of its own and skips itself where the machine cannot take it.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME large_input
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/large_input.py $<TARGET_FILE:flogscan>)
  set_tests_properties(large_input PROPERTIES
    LABELS large SKIP_RETURN_CODE 77 TIMEOUT 1200 RUN_SERIAL TRUE)
endif()
