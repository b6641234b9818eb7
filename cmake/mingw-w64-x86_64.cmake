# Cross-compiles flogscan.exe for Windows on x86-64 with MinGW-w64; the results run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FLOGSCAN_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model gives the standard library its std::mutex, which GoogleTest needs;
# the threads library is linked in statically like the rest.
find_program(FLOGSCAN_MINGW_GCC NAMES ${FLOGSCAN_MINGW_PREFIX}-gcc-posix ${FLOGSCAN_MINGW_PREFIX}-gcc)
find_program(FLOGSCAN_MINGW_GXX NAMES ${FLOGSCAN_MINGW_PREFIX}-g++-posix ${FLOGSCAN_MINGW_PREFIX}-g++)
set(CMAKE_C_COMPILER ${FLOGSCAN_MINGW_GCC})
set(CMAKE_CXX_COMPILER ${FLOGSCAN_MINGW_GXX})
set(CMAKE_RC_COMPILER ${FLOGSCAN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FLOGSCAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the Windows programs through scripts/wine: the 64-bit Wine
# loader with the settings of every run under Wine.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine ABSOLUTE)
