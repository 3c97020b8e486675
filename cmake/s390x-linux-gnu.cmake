# IBM Z Linux (Debian s390x), big-endian, tests under qemu-user.
set(VOLREPORT_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VOLREPORT_DEBIAN_ARCH s390x)
set(VOLREPORT_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
