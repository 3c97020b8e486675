# 32-bit little-endian MIPS Linux, o32 ABI (Debian mipsel), tests under qemu-user.
set(VOLREPORT_TRIPLET mipsel-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(VOLREPORT_DEBIAN_ARCH mipsel)
set(VOLREPORT_QEMU qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
