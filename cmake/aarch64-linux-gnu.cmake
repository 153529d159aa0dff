# Cross build for Linux on ARM64 (AArch64), little-endian 64-bit, with
# Debian's g++-aarch64-linux-gnu; tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TULLOG_CROSS_TRIPLE aarch64-linux-gnu)
set(TULLOG_DEBIAN_ARCHITECTURE arm64)
set(TULLOG_QEMU /usr/bin/qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
