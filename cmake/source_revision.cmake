# The commit that is built and its time, read once at configure time for the version texts and
# the packages: from git where the source folder is the top of a git checkout, else from the
# files in which the source package keeps them (.source-commit and .source-date-epoch, which
# cmake/source_package.py writes). SOURCE_DATE_EPOCH, when set, gives the time instead.
#
# Sets FLOGSCAN_COMMIT (40 hexadecimal digits, or empty where nothing tells the commit),
# FLOGSCAN_SOURCE_TIME (seconds since 1970; 1980-01-01 where nothing tells it) and
# FLOGSCAN_FULL_VERSION: the project's version, with a "+" and the commit's first 12 digits
# after it where the commit is known, semantic versioning's build metadata.
set(FLOGSCAN_COMMIT "")
set(FLOGSCAN_SOURCE_TIME 315532800)
set(flogscan_commit_file ${PROJECT_SOURCE_DIR}/.source-commit)
set(flogscan_epoch_file ${PROJECT_SOURCE_DIR}/.source-date-epoch)

# flogscan_is_commit(TEXT OUTPUT_VARIABLE): whether TEXT is a commit's 40 hexadecimal digits
# (CMake's expressions know no counted repetition).
function(flogscan_is_commit text output)
  string(LENGTH "${text}" length)
  if(length EQUAL 40 AND text MATCHES "^[0-9a-f]+$")
    set(${output} TRUE PARENT_SCOPE)
  else()
    set(${output} FALSE PARENT_SCOPE)
  endif()
endfunction()

# flogscan_git(OUTPUT_VARIABLE GIT_ARGUMENT...): what git prints in the source folder, or empty
# where it fails.
function(flogscan_git output)
  execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(text "")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

find_package(Git QUIET)
set(flogscan_in_checkout FALSE)
if(GIT_FOUND)
  flogscan_git(flogscan_top rev-parse --show-toplevel)
  if(flogscan_top)
    file(REAL_PATH "${flogscan_top}" flogscan_top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" flogscan_source_real)
    if(flogscan_top STREQUAL flogscan_source_real)
      set(flogscan_in_checkout TRUE)
    endif()
  endif()
endif()

if(flogscan_in_checkout)
  flogscan_git(flogscan_head rev-parse --verify -q HEAD)
  flogscan_git(flogscan_head_time log -1 --format=%ct)
  flogscan_is_commit("${flogscan_head}" flogscan_head_is_commit)
  if(flogscan_head_is_commit)
    set(FLOGSCAN_COMMIT ${flogscan_head})
  endif()
  if(flogscan_head_time MATCHES "^[0-9]+$")
    set(FLOGSCAN_SOURCE_TIME ${flogscan_head_time})
  endif()
  # A new commit configures again, so that the version texts name it: HEAD, the branch it
  # names, and the packed refs, where they are files.
  flogscan_git(flogscan_branch symbolic-ref -q HEAD)
  foreach(ref HEAD ${flogscan_branch} packed-refs)
    flogscan_git(flogscan_ref_file rev-parse --git-path ${ref})
    if(flogscan_ref_file)
      get_filename_component(flogscan_ref_file ${flogscan_ref_file} ABSOLUTE
        BASE_DIR ${PROJECT_SOURCE_DIR})
      if(EXISTS ${flogscan_ref_file})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${flogscan_ref_file})
      endif()
    endif()
  endforeach()
else()
  if(EXISTS ${flogscan_commit_file})
    file(STRINGS ${flogscan_commit_file} flogscan_commit LIMIT_COUNT 1)
    flogscan_is_commit("${flogscan_commit}" flogscan_file_is_commit)
    if(NOT flogscan_file_is_commit)
      message(FATAL_ERROR "${flogscan_commit_file} holds no commit (40 hexadecimal digits)")
    endif()
    set(FLOGSCAN_COMMIT ${flogscan_commit})
  endif()
  if(EXISTS ${flogscan_epoch_file})
    file(STRINGS ${flogscan_epoch_file} flogscan_commit_time LIMIT_COUNT 1 REGEX "^[0-9]+$")
    if(NOT flogscan_commit_time)
      message(FATAL_ERROR "${flogscan_epoch_file} holds no time in seconds")
    endif()
    set(FLOGSCAN_SOURCE_TIME ${flogscan_commit_time})
  endif()
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is no time in seconds: $ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(FLOGSCAN_SOURCE_TIME $ENV{SOURCE_DATE_EPOCH})
endif()

set(FLOGSCAN_FULL_VERSION ${PROJECT_VERSION})
if(FLOGSCAN_COMMIT)
  string(SUBSTRING ${FLOGSCAN_COMMIT} 0 12 flogscan_short_commit)
  string(APPEND FLOGSCAN_FULL_VERSION "+${flogscan_short_commit}")
endif()
