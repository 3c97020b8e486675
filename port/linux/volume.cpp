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
    // A ZFS dataset is known by its name, the mount's source.
    static_assert(sizeof options.source <= sizeof facts.label, "a source fits the label");
    if (noLabel && traits.labelIsSource && options.sourceKnown)
        std::memcpy(facts.label, options.source, sizeof options.source);
    else if (noLabel)
        recordedLabel(record, facts.label);
    facts.serial = volumeSerial(fd, traits.serial, mount.fsid, record);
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
