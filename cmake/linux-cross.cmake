# What every Linux cross build shares. The toolchain file that includes this
# sets VOLREPORT_TRIPLET (Debian's GNU triplet), CMAKE_SYSTEM_PROCESSOR,
# VOLREPORT_DEBIAN_ARCH and, where the host kernel cannot run the code itself,
# VOLREPORT_QEMU (the qemu-user-static program that runs it instead).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VOLREPORT_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VOLREPORT_TRIPLET}-g++)

# Debian's cross libraries live under /usr/<triplet>.
set(CMAKE_FIND_ROOT_PATH /usr/${VOLREPORT_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

if(VOLREPORT_QEMU)
  find_program(VOLREPORT_QEMU_PROGRAM ${VOLREPORT_QEMU} NO_CMAKE_FIND_ROOT_PATH)
  if(VOLREPORT_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VOLREPORT_QEMU_PROGRAM} -L /usr/${VOLREPORT_TRIPLET})
  endif()
endif()
