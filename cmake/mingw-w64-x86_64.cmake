# Cross-compiles flogscan.exe for Windows on x86-64 with MinGW-w64; the results run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake)

# The POSIX thread model gives the standard library its std::mutex, which GoogleTest needs;
# the threads library is linked in statically like the rest.
find_program(FLOGSCAN_MINGW_GCC NAMES ${FLOGSCAN_MINGW_PREFIX}-gcc-posix ${FLOGSCAN_MINGW_PREFIX}-gcc)
find_program(FLOGSCAN_MINGW_GXX NAMES ${FLOGSCAN_MINGW_PREFIX}-g++-posix ${FLOGSCAN_MINGW_PREFIX}-g++)
set(CMAKE_C_COMPILER ${FLOGSCAN_MINGW_GCC})
set(CMAKE_CXX_COMPILER ${FLOGSCAN_MINGW_GXX})
