# What `cmake --install` puts where, and the release packages CPack makes of it, each with one
# top folder: on Linux a tarball with bin/, share/doc/flogscan and the man page; on Windows a
# zip with bin\ and the documents beside it, where a user who unpacks it sees them first. The
# README is the user's part of the repository's, with the picture it shows beside it.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/package_readme.cmake)
install(TARGETS flogscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(flogscan_package_readme ${CMAKE_BINARY_DIR}/package/README.md)
set(flogscan_source_package flogscan-${PROJECT_VERSION}-source.tar.gz)
if(WIN32)
  set(flogscan_system windows)
  set(CPACK_FLOGSCAN_ARCHIVE_FORMAT zip)
  set(flogscan_documents .)
  set(flogscan_licence LICENSE.txt)
  set(flogscan_notices_name THIRD-PARTY-NOTICES.txt)
  set(flogscan_program_in_package bin/flogscan.exe)
  flogscan_package_readme(${flogscan_package_readme} LICENSE.txt)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  set(flogscan_system linux)
  set(CPACK_FLOGSCAN_ARCHIVE_FORMAT tar.gz)
  set(flogscan_documents ${CMAKE_INSTALL_DOCDIR})
  set(flogscan_licence LICENSE)
  set(flogscan_notices_name THIRD-PARTY-NOTICES)
  set(flogscan_program_in_package bin/flogscan)
  flogscan_package_readme(${flogscan_package_readme} LICENSE)
  install(FILES LICENSE DESTINATION ${flogscan_documents})
  install(FILES docs/flogscan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${flogscan_package_readme} CHANGELOG.md DESTINATION ${flogscan_documents})
install(FILES docs/open-file-dialog.png DESTINATION ${flogscan_documents}/docs)

# The notices of the libraries linked into the program, beside its own licence: written after
# every link of it from the linker's map of that link, so that they follow what was really
# linked; link_notices.py fails the build for a linked file without a notice. The package
# presets turn this on, and a package is not written without it.
if(FLOGSCAN_NOTICES)
  if(NOT Python3_EXECUTABLE)
    message(FATAL_ERROR "the notices of the linked libraries are written by python3, which CMake did not find")
  endif()
  set(flogscan_notices ${CMAKE_BINARY_DIR}/package/${flogscan_notices_name})
  target_link_options(flogscan PRIVATE -Wl,-Map=flogscan.map)
  add_custom_command(OUTPUT ${flogscan_notices}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/link_notices.py flogscan.map
            ${flogscan_notices} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            ${flogscan_program_in_package} ${PROJECT_VERSION} ${flogscan_source_package}
            ${flogscan_system}-package ${flogscan_licence}
    DEPENDS flogscan ${CMAKE_CURRENT_LIST_DIR}/link_notices.py
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Writing the notices of the libraries linked into flogscan"
    VERBATIM)
  add_custom_target(flogscan_notices ALL DEPENDS ${flogscan_notices})
  install(FILES ${flogscan_notices} DESTINATION ${flogscan_documents})
endif()
set(CPACK_FLOGSCAN_NOTICES ${FLOGSCAN_NOTICES})
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" flogscan_processor)
if(flogscan_processor STREQUAL amd64)
  set(flogscan_processor x86_64)
endif()

# Every entry of an archive carries one time: the time of the commit that is built (or
# SOURCE_DATE_EPOCH), as cmake/source_revision.cmake found it, so that two builds of one commit
# give the same bytes.
set(CPACK_FLOGSCAN_MTIME ${FLOGSCAN_SOURCE_TIME})

set(CPACK_PACKAGE_NAME flogscan)
set(CPACK_PACKAGE_VENDOR "The flogscan authors")
set(CPACK_FLOGSCAN_PACKAGE_NAME
  flogscan-${PROJECT_VERSION}-${flogscan_system}-${flogscan_processor})
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/archive.cmake)
set(CPACK_FLOGSCAN_PYTHON ${Python3_EXECUTABLE})
set(CPACK_PACKAGING_INSTALL_PREFIX "")
# The package and its .sha256 go into the build folder, where CPack copies what archive.cmake
# made and names them last, so that a package workflow ends on them. CPack's own metadata file
# lands there too, under a name of its own (it names the build folder, so it is no package's).
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_FILE_NAME cpack-${CPACK_FLOGSCAN_PACKAGE_NAME})
include(CPack)

# The source package of the commit that is checked out, beside the two: made by the
# source-package workflow from git's record of the commit, so that it holds neither builds
# nor changes that are not committed.
add_custom_target(source_package
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/source_package.py ${PROJECT_SOURCE_DIR}
          ${CMAKE_BINARY_DIR} flogscan-${PROJECT_VERSION}-source
  VERBATIM)
