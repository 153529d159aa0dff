# Cross build for Linux on IBM Z (s390x), big-endian 64-bit, with Debian's
# g++-s390x-linux-gnu; tests under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TULLOG_CROSS_TRIPLE s390x-linux-gnu)
set(TULLOG_DEBIAN_ARCHITECTURE s390x)
set(TULLOG_QEMU /usr/bin/qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
