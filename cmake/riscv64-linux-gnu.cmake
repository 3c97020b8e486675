# 64-bit RISC-V Linux (Debian riscv64), tests under qemu-user.
set(VOLREPORT_TRIPLET riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(VOLREPORT_DEBIAN_ARCH riscv64)
set(VOLREPORT_QEMU qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
