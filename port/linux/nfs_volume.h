// The serial of an NFS volume: the file system id its server gives for the
// export (the fsid attribute of every NFSv3 and NFSv4 reply), as the client
// lists it for each of its volumes in /proc/fs/nfsfs/volumes.
#ifndef VOLREPORT_NFS_VOLUME_H
#define VOLREPORT_NFS_VOLUME_H

#include <cstdint>

namespace volume {

// The kernel's list of this network namespace's NFS volumes.
extern const char nfsVolumesPath[];

// One line of that list ("v4 7f000001  801 0:53  9c1e00a4b2f3d6e7:8a01b2c3d4e5f607 no"):
// true where its device (the fourth field, major:minor) is this one, with
// serial the fsid's 128 bits (the fifth field, two hexadecimal numbers of up
// to 64 bits) folded by exclusive-or of their four 32-bit words. False for
// another device, the heading, or a line of any other shape.
bool nfsVolumeLine(const char *line, unsigned major, unsigned minor, std::uint32_t &serial);

// The serial of the NFS volume on device major:minor from the list at path:
// 0, with found false where no line names it or the list is missing
// (recordMissing: no /proc, as in a chroot); or the errno of reading it.
int nfsVolumeSerial(const char *path, unsigned major, unsigned minor, std::uint32_t &serial, bool &found);

} // namespace volume

#endif
