# Run by CPack once the package's files are staged: writes the archive with write_archive.py,
# whose entries do not depend on the checkout's path, its file times or the builder's account.
set(flogscan_archive ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.${CPACK_FLOGSCAN_ARCHIVE_FORMAT})
set(flogscan_top)
if(CPACK_FLOGSCAN_TOP_FOLDER)
  set(flogscan_top ${CPACK_PACKAGE_FILE_NAME})
endif()
if(NOT CPACK_FLOGSCAN_PYTHON)
  message(FATAL_ERROR "the packages are written by python3, which CMake did not find")
endif()
execute_process(
  COMMAND ${CPACK_FLOGSCAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/write_archive.py
          ${CPACK_FLOGSCAN_ARCHIVE_FORMAT} ${CPACK_TEMPORARY_DIRECTORY} ${flogscan_archive}
          ${CPACK_FLOGSCAN_MTIME} ${flogscan_top}
  RESULT_VARIABLE flogscan_status)
if(NOT flogscan_status EQUAL 0)
  message(FATAL_ERROR "writing ${flogscan_archive} failed")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${flogscan_archive})
