# 32-bit x86 Linux (Debian i386). An amd64 kernel runs it, so its tests run natively,
# through the 32-bit system calls; they need the i386 C library (libc6:i386).
set(VOLREPORT_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VOLREPORT_DEBIAN_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
