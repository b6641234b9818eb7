# Run by CPack once the package's files are staged: writes the archive, in one top folder named
# as the package, and its .sha256 with write_archive.py, whose entries do not depend on the
# checkout's path, its file times or the builder's account; on Linux also the Debian package of
# the same staged files with debian_package.py; and puts the bill of materials of the program
# beside them. Each has its .sha256. CPack then copies them all into the build folder and names
# them, the archive and its .sha256 last.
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

# flogscan_checksum(FILE): FILE.sha256 beside FILE, as sha256sum writes it, so that
# `sha256sum -c` reads it.
function(flogscan_checksum path)
  file(SHA256 ${path} sum)
  get_filename_component(name ${path} NAME)
  file(WRITE ${path}.sha256 "${sum}  ${name}\n")
endfunction()

flogscan_checksum(${flogscan_archive})
set(flogscan_bill ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_FLOGSCAN_PACKAGE_NAME}.spdx.json)
configure_file(${CPACK_FLOGSCAN_SPDX} ${flogscan_bill} COPYONLY)
flogscan_checksum(${flogscan_bill})
set(CPACK_EXTERNAL_BUILT_PACKAGES ${flogscan_bill} ${flogscan_bill}.sha256)
if(CPACK_FLOGSCAN_DEBIAN_PACKAGE)
  set(flogscan_deb ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_FLOGSCAN_DEBIAN_PACKAGE})
  execute_process(
    COMMAND ${CPACK_FLOGSCAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/debian_package.py
            --staging ${CPACK_TEMPORARY_DIRECTORY} --copyright ${CPACK_FLOGSCAN_DEBIAN_COPYRIGHT}
            --readme ${CPACK_FLOGSCAN_DEBIAN_README}
            --built-using ${CPACK_FLOGSCAN_DEBIAN_BUILT_USING} --version ${CPACK_FLOGSCAN_VERSION}
            --revision ${CPACK_FLOGSCAN_DEBIAN_REVISION} --time ${CPACK_FLOGSCAN_MTIME}
            --output ${flogscan_deb}
    RESULT_VARIABLE flogscan_status)
  if(NOT flogscan_status EQUAL 0)
    message(FATAL_ERROR "writing ${flogscan_deb} failed")
  endif()
  flogscan_checksum(${flogscan_deb})
  list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${flogscan_deb} ${flogscan_deb}.sha256)
endif()
list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${flogscan_archive} ${flogscan_archive}.sha256)
