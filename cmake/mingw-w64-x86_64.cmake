# Cross build for 64-bit Windows with Debian's mingw-w64. The posix thread
# model is the one GoogleTest builds with; a static link keeps the .exe free
# of the compiler's DLLs, which wine would not find.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TULLOG_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TULLOG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TULLOG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TULLOG_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TULLOG_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests run under wine through a wrapper that keeps its prefix in the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine-run ${CMAKE_BINARY_DIR}/wine-prefix)
