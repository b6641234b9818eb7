# The program itself on a sparse file of more than 4 GiB. It needs that much memory, so it
# has a label of its own and skips itself where the machine cannot take it. A cross-built
# program runs under the build's emulator.
set(flogscan_large_runner)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(flogscan_large_runner --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
if(NOT CMAKE_CROSSCOMPILING OR flogscan_large_runner)
  add_test(NAME large_input
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/large_input.py ${flogscan_large_runner}
            $<TARGET_FILE:flogscan>)
  set_tests_properties(large_input PROPERTIES
    LABELS large SKIP_RETURN_CODE 77 TIMEOUT 1200 RUN_SERIAL TRUE)
endif()
