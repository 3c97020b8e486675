#!/usr/bin/env bash
# Debian's name for the architecture a program is built for, told by its ELF
# header alone.
#   debian_arch.sh READELF PROGRAM
set -eu
header=$("$1" -h "$2")
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }
class=$(field Class)
little=0
grep -q 'little endian' <<<"$(field Data)" && little=1
case $(field Machine),$class,$little in
  "Advanced Micro Devices X86-64",ELF64,1) echo amd64 ;;
  "Intel 80386",ELF32,1) echo i386 ;;
  AArch64,ELF64,1) echo arm64 ;;
  ARM,ELF32,1) grep -q 'hard-float' <<<"$(field Flags)" && echo armhf || echo armel ;;
  "IBM S/390",ELF64,0) echo s390x ;;
  "MIPS R3000",ELF64,1) echo mips64el ;;
  "MIPS R3000",ELF32,1) echo mipsel ;;
  "PowerPC64",ELF64,1) echo ppc64el ;;
  RISC-V,ELF64,1) echo riscv64 ;;
  *) echo "no Debian architecture known for $(field Machine), $class"; exit 1 ;;
esac
