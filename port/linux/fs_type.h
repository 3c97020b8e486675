// The kernel's type name of the mount that holds a directory, found by the
// first of several ways that answers.
#ifndef VOLREPORT_FS_TYPE_H
#define VOLREPORT_FS_TYPE_H

#include <cstddef>
#include <cstdint>

#include "fs_kinds.h"
#include "mount_facts.h"
#include "mountinfo.h"

namespace volume {

// Room for a type name as long as the report prints whole, 260 bytes, and
// its NUL. (FUSE takes a subtype of any length.)
const std::size_t typeCapacity = 260 + 1;

// The type name ("ext4", "fuse.sshfs") of the mount with this unique mount id
// (statx's STATX_MNT_ID_UNIQUE), asked of the kernel for that mount alone,
// with its file system's options where options is not null (known where the
// kernel gave them: 6.11 and later), and the mount's source there too where
// source (6.13 and later). 0 or an errno.
int statmountType(std::uint64_t mountId, char *type, std::size_t capacity,
                  SuperOptions *options = nullptr, bool source = false);

// The type name in a statmount reply of size bytes (as much as the call
// filled in), without its subtype where the whole does not fit: 0; ENODATA
// where the reply names none, or one that runs past it; ENAMETOOLONG.
int statmountReplyType(const unsigned char *reply, std::size_t size, char *type,
                       std::size_t capacity);

// The file system's options in a statmount reply, as statmountReplyType reads
// its type: 0, ENODATA, or ENAMETOOLONG.
int statmountReplyOptions(const unsigned char *reply, std::size_t size, SuperOptions &options);

// The mount's source in a statmount reply (6.13 and later), into
// options.source, as statmountReplyType reads its type: 0, ENODATA, or
// ENAMETOOLONG.
int statmountReplySource(const unsigned char *reply, std::size_t size, SuperOptions &options);

// The name for the mount of the open directory fd that facts describes, and
// its traits: from statmount; else this process's mount table; else process
// 1's (a chroot sees less of its own); else the magic number. And the file
// system's options (and the mount's source) as wanted: from statmount's
// reply, or from the tables too (found there by the old mount id, which the device number of a btrfs
// subvolume's files does not match). 0, ENAMETOOLONG, or the errno of a
// mount table there but not read (EMFILE, ENOMEM, EIO, ...).
int fileSystemType(int fd, const MountFacts &facts, char *type, std::size_t capacity, FsTraits &traits,
                   OptionsWanted wanted, SuperOptions &options);

} // namespace volume

#endif
