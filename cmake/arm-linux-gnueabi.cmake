# 32-bit Arm Linux with software floating point (Debian armel), tests under qemu-user.
set(VOLREPORT_TRIPLET arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(VOLREPORT_DEBIAN_ARCH armel)
set(VOLREPORT_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
