# Sourced by the tests that make volumes of known UUIDs.
# uuid_serial TEXT: the serial the program documents for a UUID written as
# TEXT (dashes ignored): 16 bytes fold as ext4 folds them into f_fsid
# (little-endian words 0 and 2, xor'ed); fewer give the low 32 bits of the
# hexadecimal number as written.
uuid_serial() {
  local h=${1//-/}
  if [ ${#h} = 32 ]; then
    echo $(((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2} ^ 16#${h:22:2}${h:20:2}${h:18:2}${h:16:2}) & 0xFFFFFFFF))
  else
    echo $((16#${h: -8}))
  fi
}
# btrfs_serial TEXT SUBVOLUME-ID: the serial of a btrfs subvolume, f_fsid's
# first word as the kernel's btrfs_statfs folds it: the UUID's 32-bit words
# 0 and 2 read big-endian and xor'ed, with the subvolume's id shifted right by
# 32 (5 for the top level; its low half goes into the second word only).
btrfs_serial() {
  local h=${1//-/}
  echo $(((16#${h:0:8} ^ 16#${h:16:8} ^ ($2 >> 32)) & 0xFFFFFFFF))
}
