# What `cmake --install` puts where, and the release packages CPack makes of it, each with one
# top folder: on Linux a tarball with bin/, share/doc/flogscan and the man page, and a Debian
# package of the same program; on Windows a zip with bin\ and the documents beside it, where a
# user who unpacks it sees them first. The README is the user's part of the repository's, with
# the picture it shows beside it. Beside each package lies the bill of materials of its
# program.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/package_readme.cmake)
install(TARGETS flogscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(flogscan_package_readme ${CMAKE_BINARY_DIR}/package/README.md)
set(flogscan_source_package flogscan-${PROJECT_VERSION}-source.tar.gz)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" flogscan_processor)
if(flogscan_processor STREQUAL amd64)
  set(flogscan_processor x86_64)
endif()
if(WIN32)
  set(flogscan_system windows)
  set(CPACK_FLOGSCAN_ARCHIVE_FORMAT zip)
  set(flogscan_documents .)
  set(flogscan_licence LICENSE.txt)
  set(flogscan_notices_name THIRD-PARTY-NOTICES.txt)
  set(flogscan_program_in_package bin/flogscan.exe)
  flogscan_package_readme(${flogscan_package_readme} LICENSE.txt CHANGELOG.md windows)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  set(flogscan_system linux)
  set(CPACK_FLOGSCAN_ARCHIVE_FORMAT tar.gz)
  set(flogscan_documents ${CMAKE_INSTALL_DOCDIR})
  set(flogscan_licence LICENSE)
  set(flogscan_notices_name THIRD-PARTY-NOTICES)
  set(flogscan_program_in_package bin/flogscan)
  flogscan_package_readme(${flogscan_package_readme} LICENSE CHANGELOG.md linux)
  install(FILES LICENSE DESTINATION ${flogscan_documents})
  install(FILES docs/flogscan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${flogscan_package_readme} CHANGELOG.md DESTINATION ${flogscan_documents})
install(FILES docs/open-file-dialog.png DESTINATION ${flogscan_documents}/docs)
set(CPACK_FLOGSCAN_PACKAGE_NAME
  flogscan-${PROJECT_VERSION}-${flogscan_system}-${flogscan_processor})
# What the build is of, for cmake/release.py, which records it and checks a rebuild against it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/revision CONTENT
  "version=${PROJECT_VERSION}\ncommit=${FLOGSCAN_COMMIT}\ntime=${FLOGSCAN_SOURCE_TIME}\n")

# What the packages tell of the libraries linked into the program, written after every link
# of it from the linker's map of that link, so that they follow what was really linked: the
# notices beside its own licence, the bill of materials beside the package, and on Linux the
# Debian package's copyright file and Built-Using field. link_documents.py fails the build for
# a linked file without a notice. The package presets turn this on, and a package is not
# written without it.
if(FLOGSCAN_NOTICES)
  if(NOT Python3_EXECUTABLE)
    message(FATAL_ERROR "the notices of the linked libraries are written by python3, which CMake did not find")
  endif()
  set(flogscan_notices ${CMAKE_BINARY_DIR}/package/${flogscan_notices_name})
  set(CPACK_FLOGSCAN_SPDX ${CMAKE_BINARY_DIR}/package/${CPACK_FLOGSCAN_PACKAGE_NAME}.spdx.json)
  set(flogscan_link_documents ${flogscan_notices} ${CPACK_FLOGSCAN_SPDX})
  set(flogscan_debian_options "")
  if(NOT WIN32)
    set(CPACK_FLOGSCAN_DEBIAN_COPYRIGHT ${CMAKE_BINARY_DIR}/package/debian/copyright)
    set(CPACK_FLOGSCAN_DEBIAN_BUILT_USING ${CMAKE_BINARY_DIR}/package/debian/built-using)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package/debian)
    list(APPEND flogscan_link_documents
      ${CPACK_FLOGSCAN_DEBIAN_COPYRIGHT} ${CPACK_FLOGSCAN_DEBIAN_BUILT_USING})
    set(flogscan_debian_options --debian-copyright ${CPACK_FLOGSCAN_DEBIAN_COPYRIGHT}
      --debian-built-using ${CPACK_FLOGSCAN_DEBIAN_BUILT_USING})
  endif()
  target_link_options(flogscan PRIVATE -Wl,-Map=flogscan.map)
  file(GLOB flogscan_link_scripts ${CMAKE_CURRENT_LIST_DIR}/*.py)
  add_custom_command(OUTPUT ${flogscan_link_documents}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/link_documents.py
            --map flogscan.map --build-dir ${CMAKE_BINARY_DIR} --source-dir ${PROJECT_SOURCE_DIR}
            --version ${PROJECT_VERSION} --full-version ${FLOGSCAN_FULL_VERSION}
            --commit=${FLOGSCAN_COMMIT} --time ${FLOGSCAN_SOURCE_TIME}
            --program ${flogscan_program_in_package} --source-package ${flogscan_source_package}
            --preset ${flogscan_system}-package --licence ${flogscan_licence}
            --notices ${flogscan_notices} --spdx ${CPACK_FLOGSCAN_SPDX}
            --program-file $<TARGET_FILE:flogscan> ${flogscan_debian_options}
    DEPENDS flogscan ${flogscan_link_scripts} ${PROJECT_SOURCE_DIR}/LICENSE
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Writing the notices and the bill of materials of the libraries linked into flogscan"
    VERBATIM)
  add_custom_target(flogscan_notices ALL DEPENDS ${flogscan_link_documents})
  install(FILES ${flogscan_notices} DESTINATION ${flogscan_documents})
endif()
set(CPACK_FLOGSCAN_NOTICES ${FLOGSCAN_NOTICES})

# The Debian package: the Linux package's program and documents in Debian's places, with a
# README whose links lead to the copyright file and changelog.gz there.
if(NOT WIN32)
  set(CPACK_FLOGSCAN_DEBIAN_README ${CMAKE_BINARY_DIR}/package/debian/README.md)
  flogscan_package_readme(${CPACK_FLOGSCAN_DEBIAN_README} copyright changelog.gz linux)
  set(CPACK_FLOGSCAN_DEBIAN_REVISION 1)
  set(CPACK_FLOGSCAN_DEBIAN_PACKAGE
    flogscan_${PROJECT_VERSION}-${CPACK_FLOGSCAN_DEBIAN_REVISION}_amd64.deb)
  set(CPACK_FLOGSCAN_VERSION ${PROJECT_VERSION})
endif()

# Every entry of an archive carries one time: the time of the commit that is built (or
# SOURCE_DATE_EPOCH), as cmake/source_revision.cmake found it, so that two builds of one commit
# give the same bytes.
set(CPACK_FLOGSCAN_MTIME ${FLOGSCAN_SOURCE_TIME})

set(CPACK_PACKAGE_NAME flogscan)
set(CPACK_PACKAGE_VENDOR "The flogscan authors")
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
