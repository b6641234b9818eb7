# Cross-compiles flogscan.exe for Windows on x86-64 with clang, over the headers and libraries
# of MinGW-w64 that the GCC build uses (libstdc++ and winpthreads of the POSIX thread model),
# so that a second compiler sees the Windows layer; the results run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake)

find_program(FLOGSCAN_CLANG NAMES clang clang-14 REQUIRED)
find_program(FLOGSCAN_CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER ${FLOGSCAN_CLANG})
set(CMAKE_CXX_COMPILER ${FLOGSCAN_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${FLOGSCAN_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${FLOGSCAN_MINGW_PREFIX})

# The C++ library is GCC's for MinGW-w64, of the POSIX thread model, which clang does not look
# for by itself: its headers and archives by the newest GCC that has them.
file(GLOB FLOGSCAN_MINGW_GCC_FOLDERS /usr/lib/gcc/${FLOGSCAN_MINGW_PREFIX}/*-posix)
list(SORT FLOGSCAN_MINGW_GCC_FOLDERS COMPARE NATURAL ORDER DESCENDING)
list(GET FLOGSCAN_MINGW_GCC_FOLDERS 0 FLOGSCAN_MINGW_GCC_FOLDER)
set(FLOGSCAN_MINGW_CXX_HEADERS ${FLOGSCAN_MINGW_GCC_FOLDER}/include/c++)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${FLOGSCAN_MINGW_CXX_HEADERS}
  ${FLOGSCAN_MINGW_CXX_HEADERS}/${FLOGSCAN_MINGW_PREFIX} ${FLOGSCAN_MINGW_CXX_HEADERS}/backward)
# winpthreads after libstdc++, which -pthread puts in its place.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${FLOGSCAN_MINGW_GCC_FOLDER} -pthread")
