#!/usr/bin/env bash
# The number statmount is asked under, as the tracer sees it: one number on
# every architecture, counted from the ABI's base on mips. qemu-user's -strace
# prints the number even of a call it does not know; strace, on a machine
# that runs the program itself, the name or the number.
#   syscall_number.sh READELF OBJDUMP TEST-PROGRAM [EMULATOR...]
set -u
readelf=$1
objdump=$2
program=$3
shift 3
emulator=("$@")
arch=$(bash "$(dirname "$0")/debian_arch.sh" "$readelf" "$program") || { echo "FAIL: $arch"; exit 1; }
case $arch in
  mips64el) number=5457 ;;
  mipsel) number=4457 ;;
  *) number=457 ;;
esac
if [ "$arch" = mipsel ] && [ ${#emulator[@]} -gt 0 ]; then
  # qemu's o32 checks a number against its own table of argument counts
  # first and refuses one beyond it unseen, so here the number is read off
  # the code that asks.
  trace=$("${emulator[@]}" "$program" statmount - 2>&1)
  # (statmountType, whatever its parameters make of its mangled name.)
  "$objdump" -d "$program" | awk '/^[0-9a-f]+ <_ZN6volume13statmountType/, /^$/' |
    grep -qE "li[[:space:]]+a0,$number\$" && asked="statmount("
  want="read off the code"
elif [ ${#emulator[@]} -gt 0 ]; then
  trace=$("${emulator[0]}" -strace "${emulator[@]:1}" "$program" statmount - 2>&1)
  asked=$(grep -oE 'Unknown syscall [0-9]+|statmount\(' <<<"$trace" | tail -n 1)
  want="Unknown syscall $number"
else
  command -v strace >/dev/null || { echo "FAIL: strace is missing (scripts/setup installs it)"; exit 1; }
  trace=$(strace -f -e trace=all "$program" statmount - 2>&1)
  asked=$(grep -oE 'syscall_0x[0-9a-f]+\(|statmount\(' <<<"$trace" | tail -n 1)
  want=$(printf 'syscall_0x%x(' "$number")
fi
grep 'statmount of mount' <<<"$trace"
if ! grep -q 'statmount of mount' <<<"$trace" || grep -q 'volume_linux_test' <<<"$trace"; then
  echo "FAIL $arch: the kernel's answer was not one a well-formed request gets"
  exit 1
fi
if [ "${asked:-}" = "$want" ] || [ "${asked:-}" = "statmount(" ]; then
  echo "ok $arch asks statmount as $number (${want})"
else
  echo "FAIL $arch: statmount should be $number; the trace shows '${asked:-nothing}'"
  exit 1
fi
