# 64-bit little-endian POWER Linux (Debian ppc64el), tests under qemu-user.
set(VOLREPORT_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(VOLREPORT_DEBIAN_ARCH ppc64el)
set(VOLREPORT_QEMU qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
