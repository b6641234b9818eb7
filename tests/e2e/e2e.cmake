# End-to-end tests: the built program run as a process in temporary folders, one ctest test
# per group so that a failure names its area. They drive the POSIX build only.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  foreach(group runs endings faults)
    add_test(NAME e2e_${group}
      COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/main.py --program $<TARGET_FILE:flogscan> ${group})
    set_tests_properties(e2e_${group} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS e2e)
  endforeach()

  # Memcheck over a few whole runs; a sanitized program (as in the fuzz build) cannot run
  # under valgrind.
  if(NOT FLOGSCAN_SANITIZE AND NOT FLOGSCAN_FUZZ)
    add_test(NAME e2e_valgrind
      COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/main.py --program $<TARGET_FILE:flogscan> valgrind)
    set_tests_properties(e2e_valgrind PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900
                         LABELS "e2e;valgrind")
  endif()
endif()
