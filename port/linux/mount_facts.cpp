// The two questions every query asks of the kernel about the open root.
#include "mount_facts.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

// Newer than Debian 12's kernel headers (Linux 6.8).
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U
#endif


namespace volume {

int readFileSystemFacts(int fd, MountFacts &facts)
{
    struct statfs info;
    if (fstatfs(fd, &info) != 0)
        return errno;
    facts.magic = static_cast<std::uint32_t>(info.f_type);
    facts.fsid = static_cast<std::uint32_t>(info.f_fsid.__val[0]);
    facts.nameMax = static_cast<unsigned long>(info.f_namelen);
    // Every kernel since 2.6.36 fills f_flags and says so with ST_VALID.
    facts.readOnly = (info.f_flags & ST_RDONLY) != 0;
    return 0;
}

bool readStatxKey(int fd, MountFacts &facts)
{
    // One call for both ids: a kernel that knows the unique id gives it in
    // place of the old one; older kernels ignore the bit they do not know.
    // Neither, nor the device, is anything a server could have changed.
    struct statx stx;
    facts.idKind = MountIdKind::none;
    facts.mountId = 0;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID_UNIQUE | STATX_MNT_ID, &stx) != 0)
        return false;
    if (stx.stx_mask & STATX_MNT_ID_UNIQUE)
        facts.idKind = MountIdKind::unique;
    else if (stx.stx_mask & STATX_MNT_ID)
        facts.idKind = MountIdKind::old;
    if (facts.idKind != MountIdKind::none)
        facts.mountId = stx.stx_mnt_id;
    facts.haveDevice = true;
    facts.major = stx.stx_dev_major;
    facts.minor = stx.stx_dev_minor;
    return true;
}

void readMountKey(int fd, MountFacts &facts)
{
    if (readStatxKey(fd, facts))
        return;
    struct stat st;
    facts.haveDevice = fstat(fd, &st) == 0;
    facts.major = facts.haveDevice ? major(st.st_dev) : 0;
    facts.minor = facts.haveDevice ? minor(st.st_dev) : 0;
}

bool oldMountId(int fd, std::uint64_t &id)
{
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0 || !(stx.stx_mask & STATX_MNT_ID))
        return false;
    id = stx.stx_mnt_id;
    return true;
}

} // namespace volume
