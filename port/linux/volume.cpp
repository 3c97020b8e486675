// The volume query on Linux, in one pass: the open directory's statfs, the
// kernel's label, its mount key, then the ladders of the type name, the label
// and the serial, which read the system's other records only when reached,
// and the questions of what the volume can do that its kind's row names.
#include "volume.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "fs_abilities.h"
#include "fs_serial.h"
#include "fs_type.h"
#include "mount_facts.h"
#include "share_tag.h"

namespace volume {
namespace {

int readOpen(int fd, VolumeFacts &facts)
{
    MountFacts mount;
    int err = readFileSystemFacts(fd, mount);
    bool noLabel = false;
    if (!err)
        err = kernelLabel(fd, facts.label, noLabel);
    if (err)
        return err;
    readMountKey(fd, mount);

    FsTraits traits;
    // The two large ones static, as the one thread's: off a small stack.
    static SuperOptions options;
    err = fileSystemType(fd, mount, facts.type, sizeof facts.type, traits, optionsWanted(mount.magic), options);
    if (err)
        return err;
    static DeviceRecord record;
    startRecord(record, mount.haveDevice, mount.major, mount.minor);
    if (noLabel)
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
    facts.abilities = volumeAbilities(fd, traits, mount, options);
    facts.caseSensitive = traits.caseSensitive && !(facts.abilities & caseFolded);
    facts.casePreserved = traits.casePreserved && !(facts.abilities & namesLowered);
    facts.readOnly = mount.readOnly || (facts.abilities & readOnlyRoot);
    return 0;
}

} // namespace

int readVolume(const char *path, VolumeFacts &facts)
{
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = readOpen(fd, facts);
    close(fd);
    return err;
}

} // namespace volume
