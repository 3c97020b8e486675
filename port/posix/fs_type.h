// The kernel's type name of the mount that holds a directory, found by the
// first of several ways that answers.
#ifndef VOLREPORT_FS_TYPE_H
#define VOLREPORT_FS_TYPE_H

#include <cstddef>
#include <cstdint>

namespace volume {

// Copies fsType, and ".subtype" where subtype is not null, into type: 0, or
// ENAMETOOLONG when the name does not fit.
int joinType(const char *fsType, const char *subtype, char *type, std::size_t capacity);

// The type name ("ext4", "fuse.sshfs") of the mount that holds the open
// directory fd, asked of the kernel for that mount alone. 0 or an errno.
int statmountType(int fd, char *type, std::size_t capacity);

// The same for the mount with this unique mount id (statx's
// STATX_MNT_ID_UNIQUE). 0 or an errno.
int statmountTypeById(std::uint64_t mountId, char *type, std::size_t capacity);

// The name the kernel gives the file systems of this magic number (statfs's
// f_type): one name, several joined by "/" where they share it
// ("ext2/ext3/ext4"), or "0x" and eight hexadecimal digits where none is known.
// Fails only with ENAMETOOLONG.
int magicType(std::uint32_t magic, char *type, std::size_t capacity);

// The name for fd: from statmount; else this process's mount table by mount
// id; else process 1's table by that id (a chroot sees less of its own);
// else the magic number. 0, or an errno when fd cannot even be asked for its
// magic number.
int fileSystemType(int fd, char *type, std::size_t capacity);

} // namespace volume

#endif
