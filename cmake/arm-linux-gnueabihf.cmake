# Cross build for Linux on 32-bit ARM (ARMv7, hard float), little-endian
# 32-bit, with Debian's g++-arm-linux-gnueabihf; tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TULLOG_CROSS_TRIPLE arm-linux-gnueabihf)
set(TULLOG_DEBIAN_ARCHITECTURE armhf)
# "arm" alone would not say which ABI: the archive is named as the .deb is.
set(TULLOG_ARCHIVE_PROCESSOR armhf)
set(TULLOG_QEMU /usr/bin/qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
