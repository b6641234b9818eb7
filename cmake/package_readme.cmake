# The README of the packages: the user's part of the repository's README, between its markers
# "<!-- user guide -->" and "<!-- end of user guide -->", whose links resolve inside a package
# as they do in the repository; only the names of the licence and the changelog differ where
# a package names them otherwise (the zip's LICENSE.txt; the Debian package's copyright and
# changelog.gz). What tells of files that only the source has (the sample and the script that
# runs it) lies between "<!-- source only -->" and "<!-- end of source only -->" and is left
# out. The part of the package's own system, between "<!-- SYSTEM steps -->" and
# "<!-- end of SYSTEM steps -->" (SYSTEM windows or linux), comes first, in the place of
# "<!-- first steps -->" after the introduction, so that a user who opens the README reads
# first what to do on the system the package is for. Written at configure time into the build
# folder.
#
#   flogscan_package_readme(OUTPUT LICENSE_NAME CHANGELOG_NAME SYSTEM)
function(flogscan_package_readme output license_name changelog_name system)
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
  set(steps_open "<!-- ${system} steps -->\n")
  set(steps_close "<!-- end of ${system} steps -->\n")
  set(first_steps "<!-- first steps -->\n\n")
  string(FIND "${guide}" "${steps_open}" steps_begin)
  string(FIND "${guide}" "${steps_close}" steps_end)
  string(FIND "${guide}" "${first_steps}" first)
  if(steps_begin EQUAL -1 OR steps_end LESS steps_begin OR first EQUAL -1 OR
     first GREATER steps_begin)
    message(FATAL_ERROR "README.md has no ${system} steps between their markers after its "
      "first steps marker")
  endif()
  string(LENGTH "${steps_open}" open_length)
  string(LENGTH "${steps_close}" close_length)
  string(LENGTH "${first_steps}" first_length)
  math(EXPR inner "${steps_begin} + ${open_length}")
  math(EXPR inner_length "${steps_end} - ${inner}")
  math(EXPR after_steps "${steps_end} + ${close_length}")
  math(EXPR after_first "${first} + ${first_length}")
  math(EXPR between_length "${steps_begin} - ${after_first}")
  string(SUBSTRING "${guide}" ${inner} ${inner_length} steps)
  string(SUBSTRING "${guide}" 0 ${first} introduction)
  string(SUBSTRING "${guide}" ${after_first} ${between_length} between)
  string(SUBSTRING "${guide}" ${after_steps} -1 rest)
  set(guide "${introduction}${steps}${between}${rest}")
  foreach(marker "<!-- windows steps -->\n" "<!-- end of windows steps -->\n"
                 "<!-- linux steps -->\n" "<!-- end of linux steps -->\n")
    string(REPLACE "${marker}" "" guide "${guide}")
  endforeach()
  string(REPLACE "[LICENSE](LICENSE)" "[${license_name}](${license_name})" guide "${guide}")
  string(REPLACE "[CHANGELOG.md](CHANGELOG.md)" "[${changelog_name}](${changelog_name})" guide
    "${guide}")
  string(STRIP "${guide}" guide)
  file(WRITE ${output} "${guide}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
endfunction()
