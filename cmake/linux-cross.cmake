# The shared part of the cross builds for Linux on other processors with
# Debian's cross compilers (g++-TRIPLE), included by each processor's
# toolchain file after it has set TULLOG_CROSS_TRIPLE, CMAKE_SYSTEM_PROCESSOR
# and TULLOG_DEBIAN_ARCHITECTURE. The programs link dynamically against the
# cross C library in /usr/TRIPLE, as the packages for that processor do, and
# the tests run under qemu-user with that tree as the root its loader and
# libraries are looked for in: no binfmt registration is needed.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TULLOG_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TULLOG_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TULLOG_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${TULLOG_QEMU} -L /usr/${TULLOG_CROSS_TRIPLE})
