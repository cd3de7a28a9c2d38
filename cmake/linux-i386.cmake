# 32-bit x86 Linux (Debian i386). An amd64 machine with libc6:i386 runs the
# programs itself; elsewhere they run under qemu-user.
set(triplet i686-linux-gnu)
set(processor i686)
set(EXERCICIOS_DEBIAN_ARCH i386)
set(qemu qemu-i386-static qemu-i386)
set(loader /lib/ld-linux.so.2)
set(runs_on x86_64 amd64 i686 i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
