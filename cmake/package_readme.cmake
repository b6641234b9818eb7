# The README of the packages: the user's part of the repository's README, between its markers
# "<!-- user guide -->" and "<!-- end of user guide -->", whose links resolve inside a package
# as they do in the repository; only the licence's name differs on Windows, where the zip
# calls it LICENSE.txt. Written at configure time into the build folder.
#
#   flogscan_package_readme(OUTPUT LICENSE_NAME)
function(flogscan_package_readme output license_name)
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  set(opening "<!-- user guide -->\n")
  string(FIND "${readme}" "${opening}" begin)
  string(FIND "${readme}" "<!-- end of user guide -->" end)
  if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "README.md has no user guide between its markers")
  endif()
  string(LENGTH "${opening}" opening_length)
  math(EXPR begin "${begin} + ${opening_length}")
  math(EXPR length "${end} - ${begin}")
  string(SUBSTRING "${readme}" ${begin} ${length} guide)
  string(REPLACE "](LICENSE)" "](${license_name})" guide "${guide}")
  string(STRIP "${guide}" guide)
  file(WRITE ${output} "${guide}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
endfunction()
