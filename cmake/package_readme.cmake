# The README of the packages: the user's part of the repository's README, between its markers
# "<!-- user guide -->" and "<!-- end of user guide -->", whose links resolve inside a package
# as they do in the repository; only the names of the licence and the changelog differ where
# a package names them otherwise (the zip's LICENSE.txt; the Debian package's copyright and
# changelog.gz). What tells of files that only the source has (the sample and the script that
# runs it) lies between "<!-- source only -->" and "<!-- end of source only -->" and is left
# out. Written at configure time into the build folder.
#
#   flogscan_package_readme(OUTPUT LICENSE_NAME CHANGELOG_NAME)
function(flogscan_package_readme output license_name changelog_name)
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
  set(source_only "<!-- source only -->\n")
  set(source_only_end "<!-- end of source only -->\n")
  string(LENGTH "${source_only_end}" source_only_end_length)
  string(FIND "${guide}" "${source_only}" cut)
  while(NOT cut EQUAL -1)
    string(FIND "${guide}" "${source_only_end}" cut_end)
    if(cut_end LESS cut)
      message(FATAL_ERROR "README.md has a source-only part without its end marker")
    endif()
    math(EXPR rest "${cut_end} + ${source_only_end_length}")
    string(SUBSTRING "${guide}" 0 ${cut} kept)
    string(SUBSTRING "${guide}" ${rest} -1 after)
    # One empty line, not two, where the part was.
    if(kept MATCHES "\n\n$" AND after MATCHES "^\n")
      string(SUBSTRING "${after}" 1 -1 after)
    endif()
    set(guide "${kept}${after}")
    string(FIND "${guide}" "${source_only}" cut)
  endwhile()
  string(REPLACE "[LICENSE](LICENSE)" "[${license_name}](${license_name})" guide "${guide}")
  string(REPLACE "[CHANGELOG.md](CHANGELOG.md)" "[${changelog_name}](${changelog_name})" guide
    "${guide}")
  string(STRIP "${guide}" guide)
  file(WRITE ${output} "${guide}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
endfunction()
