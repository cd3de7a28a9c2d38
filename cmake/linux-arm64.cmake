# 64-bit ARM Linux (Debian arm64: Raspberry Pi 3 and later, 64-bit systems).
set(triplet aarch64-linux-gnu)
set(processor aarch64)
set(EXERCICIOS_DEBIAN_ARCH arm64)
set(qemu qemu-aarch64-static qemu-aarch64)
set(loader /lib/ld-linux-aarch64.so.1)
set(runs_on aarch64 arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
