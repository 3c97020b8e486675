# 32-bit Arm Linux with hardware floating point (Debian armhf), tests under qemu-user.
set(VOLREPORT_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VOLREPORT_DEBIAN_ARCH armhf)
set(VOLREPORT_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
