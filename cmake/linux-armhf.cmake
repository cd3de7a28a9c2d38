# 32-bit ARM Linux with hardware floating point (Debian armhf: Raspberry Pi
# 2 and later under a 32-bit system).
set(triplet arm-linux-gnueabihf)
set(processor armv7-a)
set(EXERCICIOS_DEBIAN_ARCH armhf)
set(qemu qemu-arm-static qemu-arm)
set(loader /lib/ld-linux-armhf.so.3)
set(runs_on armv7l armv8l)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
