# Run by CPack once the package's files are staged: writes the archive, in one top folder named
# as the package, and its .sha256 with write_archive.py, whose entries do not depend on the
# checkout's path, its file times or the builder's account. CPack then copies both into the
# build folder and names them.
set(flogscan_archive
  ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_FLOGSCAN_PACKAGE_NAME}.${CPACK_FLOGSCAN_ARCHIVE_FORMAT})
set(flogscan_top ${CPACK_FLOGSCAN_PACKAGE_NAME})
if(NOT CPACK_FLOGSCAN_NOTICES)
  message(FATAL_ERROR "a package carries the notices of the libraries linked into the program: "
    "configure with -DFLOGSCAN_NOTICES=ON, as the package presets do")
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
file(SHA256 ${flogscan_archive} flogscan_sum)
get_filename_component(flogscan_archive_name ${flogscan_archive} NAME)
# As sha256sum writes it, so that `sha256sum -c` reads it.
file(WRITE ${flogscan_archive}.sha256 "${flogscan_sum}  ${flogscan_archive_name}\n")
set(CPACK_EXTERNAL_BUILT_PACKAGES ${flogscan_archive} ${flogscan_archive}.sha256)
