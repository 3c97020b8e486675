// The running kernel's release, and what its version means for btrfs.
#include "kernel_release.h"

#include <cstring>

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace volume {
namespace {

// The number at text (moved past it), at most five digits; false where there
// is none or it is longer.
bool number(const char *&text, unsigned &value)
{
    value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
        if (digits == 5)
            return false;
        value = value * 10 + static_cast<unsigned>(*text - '0');
    }
    return digits > 0;
}

// "X.Y" then, where it follows, ".Z": false where X.Y is not there.
bool versionAt(const char *text, KernelRelease &out)
{
    KernelRelease got = {};
    if (!number(text, got.major) || *text++ != '.' || !number(text, got.minor))
        return false;
    if (*text == '.') {
        ++text;
        if (!number(text, got.patch))
            got.patch = 0;
    }
    out = got;
    return true;
}

} // namespace

KernelRelease kernelRelease(const char *release, const char *version)
{
    KernelRelease kernel = {};
    if (!versionAt(release, kernel))
        return KernelRelease{};
    // Debian's kernels keep the stable patchlevel out of the release (an ABI
    // number takes its place there) and name their package's version in the
    // version field.
    // (Searched by hand: strstr would be one import more, bound at every start.)
    for (const char *at = version; *at != '\0'; ++at) {
        KernelRelease package;
        if (std::strncmp(at, " Debian ", 8) == 0 && versionAt(at + 8, package)) {
            if (package.major == kernel.major && package.minor == kernel.minor)
                kernel.patch = package.patch;
            break;
        }
    }
    return kernel;
}

KernelRelease runningKernel()
{
    // The call itself (the kernel's struct new_utsname, which is glibc's
    // struct utsname) rather than uname(), which would be one import more.
    struct utsname names;
    if (syscall(SYS_uname, &names) != 0)
        return KernelRelease{};
    return kernelRelease(names.release, names.version);
}

bool btrfsKeepsMountNoChecksum(const KernelRelease &kernel)
{
    // "btrfs: do not overwrite NODATASUM flag when removing NODATACOW flag":
    // in every release from 7.2 on, and in 6.12's stable updates from
    // 6.12.111. 6.18.44 lacks it; 6.18's later updates are taken to carry it,
    // as the older 6.12 does. 6.1 and older, and 6.13 to 7.1, lack it. A
    // release that cannot be read is taken as kernels are from now on.
    const unsigned long series = kernel.major * 1000UL + kernel.minor;
    if (series == 0 || series >= 7002)
        return true;
    if (series == 6018)
        return kernel.patch > 44;
    if (series == 6012)
        return kernel.patch >= 111;
    return false;
}

bool smbClientKeepsHoles(const KernelRelease &kernel)
{
    // Only the releases seen are told apart: from 6.12 (the first seen to keep
    // them) on, and a release that cannot be read, as kernels are from now on.
    const unsigned long series = kernel.major * 1000UL + kernel.minor;
    return series == 0 || series >= 6012;
}

} // namespace volume
