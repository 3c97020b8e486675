# 64-bit little-endian MIPS Linux, n64 ABI (Debian mips64el), tests under qemu-user.
set(VOLREPORT_TRIPLET mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(VOLREPORT_DEBIAN_ARCH mips64el)
set(VOLREPORT_QEMU qemu-mips64el-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
