// The running kernel's release, for what it does that no read-only question
// of a volume tells.
#ifndef VOLREPORT_KERNEL_RELEASE_H
#define VOLREPORT_KERNEL_RELEASE_H

namespace volume {

struct KernelRelease {
    unsigned major, minor, patch; // all 0 where the release could not be read
};

// From uname's release and version fields: the release's first three
// numbers, but the stable patchlevel of the Debian package the version names
// for the same major and minor (Debian's "6.1.0-59-amd64" is built from
// 6.1.176: "... Debian 6.1.176-1 (...)").
KernelRelease kernelRelease(const char *release, const char *version);

// The running kernel's, from one uname(2).
KernelRelease runningKernel();

// Whether btrfs keeps the no-checksum flag that a nodatasum or nodatacow mount
// gives each new file when the file's attributes are set; kernels that do
// not clear it there on an empty file, which turns its checksums on and so
// lets it be compressed.
bool btrfsKeepsMountNoChecksum(const KernelRelease &kernel);

// Whether the SMB client leaves a file's unwritten ranges to the server to
// keep as holes: 6.12 does (a byte written at 32 MiB of a new file on a
// Samba share took no room); 6.1 does not (it took 32 MiB), whatever the
// server claims.
bool smbClientKeepsHoles(const KernelRelease &kernel);

} // namespace volume

#endif
