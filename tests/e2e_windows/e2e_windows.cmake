# End-to-end tests of flogscan.exe under Wine: console lines, report, paths, the dialog road
# (under Xvfb) and the imports and resources of the .exe. Only in the Windows build.
if(WIN32)
  add_executable(e2e_launcher ${CMAKE_CURRENT_LIST_DIR}/launcher.cpp)
  add_executable(e2e_dialog_probe ${CMAKE_CURRENT_LIST_DIR}/dialog_probe.cpp)
  if(MINGW)
    foreach(helper e2e_launcher e2e_dialog_probe)
      target_compile_options(${helper} PRIVATE -municode)
      target_link_options(${helper} PRIVATE -municode)
    endforeach()
  endif()

  find_program(FLOGSCAN_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump objdump)
  # In the display and the Wine prefix of the test run, or in ones of its own.
  add_test(NAME e2e_windows
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-wine python3 -m unittest -v test_flogscan
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e_windows PROPERTIES
    TIMEOUT 1200
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;FLOGSCAN_EXE=$<TARGET_FILE:flogscan>;FLOGSCAN_LAUNCHER=$<TARGET_FILE:e2e_launcher>;FLOGSCAN_DIALOG_PROBE=$<TARGET_FILE:e2e_dialog_probe>;FLOGSCAN_WINE=${CMAKE_CROSSCOMPILING_EMULATOR};FLOGSCAN_OBJDUMP=${FLOGSCAN_OBJDUMP};FLOGSCAN_VERSION=${PROJECT_VERSION}")
endif()
