// The volume query on Linux, in one pass: the open directory's statfs, the
// kernel's label, its mount key, then the ladders of the type name, the label
// and the serial, which read the system's other records only when reached,
// and the questions of what the volume can do that its kind's row names.
#include "volume.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "fs_abilities.h"
#include "fs_serial.h"
#include "fs_type.h"
#include "mount_facts.h"
#include "share_tag.h"
#include "smb_share.h"

namespace volume {
namespace {

int readOpen(int fd, MountFacts &mount, VolumeFacts &facts)
{
    bool noLabel = false;
    int err = kernelLabel(fd, facts.label, noLabel);
    if (err)
        return err;
    readMountKey(fd, mount);

    FsTraits traits;
    // The two large ones static, as the one thread's: off a small stack.
    static SuperOptions options;
    err = fileSystemType(fd, mount, facts.type, sizeof facts.type, traits, optionsWanted(mount.magic), options);
    if (err)
        return err;
    // An SMB share's, before the root is read (smb_share.h).
    static ShareAnswers share;
    share = {};
    if (traits.questions & askShare) {
        queryShare(fd, share);
        if (noLabel && share.haveLabel) {
            static_assert(sizeof share.label <= sizeof facts.label, "room for the share's label");
            std::memcpy(facts.label, share.label, sizeof share.label);
            noLabel = false;
        }
    }
    static DeviceRecord record;
    startRecord(record, mount.haveDevice, mount.major, mount.minor);
    // A ZFS dataset is known by its name, the mount's source.
    static_assert(sizeof options.source <= sizeof facts.label, "a source fits the label");
    if (noLabel && traits.labelIsSource && options.sourceKnown)
        std::memcpy(facts.label, options.source, sizeof options.source);
    else if (noLabel)
        recordedLabel(record, facts.label);
    if (traits.questions & askShareTag)
        err = shareTagSerial(fd, mount, facts.serial);
    else
        facts.serial = volumeSerial(fd, traits.serial, mount.fsid, record);
    if (err)
        return err;
    if (record.failure)
        return record.failure;
    facts.nameLength = nameLength(traits, mount.nameMax);
    facts.abilities = volumeAbilities(fd, traits, mount, options, err) | share.abilities;
    if (err)
        return err;
    facts.caseSensitive = traits.caseSensitive && !(facts.abilities & caseFolded);
    facts.casePreserved = traits.casePreserved && !(facts.abilities & namesLowered);
    facts.readOnly = mount.readOnly || (facts.abilities & readOnlyRoot);
    return 0;
}

// Whether the mount that holds a directory is served from elsewhere, found
// without a word to its server, whose statfs or questions may have failed:
// its mount key from statx of no attribute the file system keeps, its type
// from statmount or the mount tables.
bool servedMount(int place)
{
    MountFacts mount = {};
    if (!readStatxKey(place, mount))
        return false;
    char type[typeCapacity];
    if (mount.idKind == MountIdKind::unique && statmountType(mount.mountId, type, sizeof type) == 0)
        return traitsNamed(type).served;
    const std::uint64_t id = mount.idKind == MountIdKind::old ? mount.mountId : 0;
    return (mountinfoType("/proc/self/mountinfo", id, mount.major, mount.minor, type, sizeof type, nullptr) == 0 ||
            mountinfoType("/proc/1/mountinfo", id, mount.major, mount.minor, type, sizeof type, nullptr) == 0) &&
           traitsNamed(type).served;
}

} // namespace

int readVolume(const char *path, VolumeFacts &facts)
{
    // statfs first, of the directory found but not opened (O_PATH): opening
    // a directory of NFS asks the server for its attributes, so a server gone
    // would cost that wait and statfs's, where stat -f waits once.
    const int place = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (place < 0)
        return errno;
    MountFacts mount;
    int err = readFileSystemFacts(place, mount);
    int fd = -1;
    if (!err && (fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
        err = errno;
    // One descriptor for the root at a time: the query may be left only one.
    if (fd >= 0) {
        close(place);
        err = readOpen(fd, mount, facts);
    }
    const int root = fd >= 0 ? fd : place;
    // A served volume's EIO is its server's or the network's (a soft NFS
    // mount gives it when the server stops answering), not a local device's;
    // so is its EAGAIN (an SMB client reconnecting to a server gone).
    if ((err == EIO || err == EAGAIN) && servedMount(root))
        err = EREMOTEIO;
    close(root);
    return err;
}

} // namespace volume
