# 64-bit Arm Linux (Debian arm64), tests under qemu-user.
set(VOLREPORT_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VOLREPORT_DEBIAN_ARCH arm64)
set(VOLREPORT_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
