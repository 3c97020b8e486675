// The type name of a mount, in the order of how exactly each way names it:
// the kernel's answer for the mount itself, then the mount tables in view,
// then the file system's magic number, which every kernel gives.
#include "fs_type.h"

#include <cerrno>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

#include "mountinfo.h"
#include "text.h"

// Calls added since Linux 5.1 share one number on every architecture, counted
// from the ABI's base where it has one (mips: o32 4000, n64 5000, n32 6000).
#ifndef SYS_statmount
#if defined(__mips__)
#define SYS_statmount (__NR_Linux + 457)
#else
#define SYS_statmount 457
#endif
#endif

namespace volume {
namespace {

// statmount(2), version 0 of the request; the reply is read by offset.
const std::uint64_t statmountFsType = 0x20;
const std::uint64_t statmountMntOpts = 0x80;
const std::uint64_t statmountFsSubtype = 0x100;
const std::uint64_t statmountSbSource = 0x200;
const std::uint64_t statmountSupportedMask = 0x1000;
const std::size_t replyHeaderSize = 512;
const std::size_t replyMntOptsOffset = 4;
const std::size_t replyMaskOffset = 8;
const std::size_t replyFsTypeOffset = 36;
const std::size_t replyFsSubtypeOffset = 120;
const std::size_t replySbSourceOffset = 124;
const std::size_t replySupportedMaskOffset = 144;

struct StatmountRequest {
    std::uint32_t size;
    std::uint32_t spare;
    std::uint64_t mountId;
    std::uint64_t param;
};

template <typename T> T readField(const unsigned char *reply, std::size_t offset)
{
    T value;
    std::memcpy(&value, reply + offset, sizeof value);
    return value;
}

// The NUL-terminated string at offset within the reply's string area, or null
// when it would run past the reply.
const char *replyString(const unsigned char *reply, std::size_t size, std::uint32_t offset)
{
    if (size <= replyHeaderSize || offset >= size - replyHeaderSize)
        return nullptr;
    const char *text = reinterpret_cast<const char *>(reply + replyHeaderSize + offset);
    if (!std::memchr(text, '\0', size - replyHeaderSize - offset))
        return nullptr;
    return text;
}

// Whether a mount table's errno leaves the next way to be tried: the table
// missing or not this process's to read, no mount of it matching, a line too
// long passed over, or a table no kernel wrote (a directory, a type longer
// than any name: a chroot's /proc may hold anything). The rest (EMFILE,
// ENOMEM, EIO, ...) are this run's failures.
bool noneInTable(int err)
{
    return recordMissing(err) || err == ENODEV || err == EOVERFLOW || err == ENAMETOOLONG || err == EISDIR ||
           err == EINVAL || err == EILSEQ;
}

} // namespace

int statmountType(std::uint64_t mountId, char *type, std::size_t capacity, SuperOptions *options, bool source)
{
    // Kernels before 6.11 leave the options' bit out of the reply's mask,
    // before 6.13 the source's, and before 6.15 the supported bits'.
    StatmountRequest request = {sizeof(StatmountRequest), 0, mountId,
                                statmountFsType | statmountFsSubtype | statmountSupportedMask |
                                    (options ? statmountMntOpts : 0) | (options && source ? statmountSbSource : 0)};
    // Static, as the one thread's: a small stack (RLIMIT_STACK of 16 KiB)
    // must hold the whole query.
    alignas(8) static unsigned char reply[4096];
    if (options)
        options->known = options->sourceKnown = false;
    if (syscall(SYS_statmount, &request, reply, sizeof reply, 0) != 0)
        return errno;
    std::size_t size = readField<std::uint32_t>(reply, 0);
    size = size > sizeof reply ? 0 : size;
    const int err = statmountReplyType(reply, size, type, capacity);
    if (!err && options) {
        options->known = statmountReplyOptions(reply, size, *options) == 0;
        options->sourceKnown = source && statmountReplySource(reply, size, *options) == 0;
    }
    return err;
}

int statmountReplySource(const unsigned char *reply, std::size_t size, SuperOptions &options)
{
    if (size < replyHeaderSize || !(readField<std::uint64_t>(reply, replyMaskOffset) & statmountSbSource))
        return ENODATA;
    const char *text = replyString(reply, size, readField<std::uint32_t>(reply, replySbSourceOffset));
    if (!text)
        return ENODATA;
    return TextBuilder(options.source, sizeof options.source).add(text).finish();
}

int statmountReplyOptions(const unsigned char *reply, std::size_t size, SuperOptions &options)
{
    if (size < replyHeaderSize || !(readField<std::uint64_t>(reply, replyMaskOffset) & statmountMntOpts))
        return ENODATA;
    const char *text = replyString(reply, size, readField<std::uint32_t>(reply, replyMntOptsOffset));
    if (!text)
        return ENODATA;
    return keepOptions(text, options);
}

int statmountReplyType(const unsigned char *reply, std::size_t size, char *type,
                       std::size_t capacity)
{
    if (size < replyHeaderSize)
        return ENODATA;
    const std::uint64_t mask = readField<std::uint64_t>(reply, replyMaskOffset);
    if (!(mask & statmountFsType))
        return ENODATA;
    const char *fsType = replyString(reply, size, readField<std::uint32_t>(reply, replyFsTypeOffset));
    if (!fsType)
        return ENODATA;
    const char *subtype = nullptr;
    if (mask & statmountFsSubtype) {
        subtype = replyString(reply, size, readField<std::uint32_t>(reply, replyFsSubtypeOffset));
        if (subtype && !*subtype)
            subtype = nullptr;
    } else if (std::strncmp(fsType, "fuse", 4) == 0 &&
               !((mask & statmountSupportedMask) &&
                 (readField<std::uint64_t>(reply, replySupportedMaskOffset) & statmountFsSubtype))) {
        // No subtype told: a kernel that knows the bit (6.13) leaves it out
        // where the mount has none, but only from 6.15 does it say it knows
        // it; before, the table names the mount, with its subtype where it
        // has one.
        return ENODATA;
    }
    // A name longer than the report prints whole is the kernel's type alone,
    // as a table's would be.
    if (subtype && TextBuilder(type, capacity).add(fsType).add(".").add(subtype).finish() == 0)
        return 0;
    return TextBuilder(type, capacity).add(fsType).finish();
}

int fileSystemType(int fd, const MountFacts &facts, char *type, std::size_t capacity, FsTraits &traits,
                   OptionsWanted wanted, SuperOptions &options)
{
    options.known = options.sourceKnown = false;
    const bool withSource = wanted == OptionsWanted::withSource;
    const bool askStatmount =
        wanted == OptionsWanted::fromStatmount || wanted == OptionsWanted::anywhere || withSource;
    bool named = facts.idKind == MountIdKind::unique &&
                 statmountType(facts.mountId, type, capacity, askStatmount ? &options : nullptr, withSource) == 0;
    // Refused (a sandbox, an emulator, an older kernel): the tables in view,
    // by the old mount id where the kernel gave it, else by the device. A
    // chroot's own table lacks the mount that holds its root, but process 1
    // may see it: old ids are unique on the system, and a device's mounts
    // all share its superblock. Options the kernel did not give come from
    // there too where wanted, the name from statmount standing; their line
    // is found by the old id, asked for now where the unique one came.
    // (6.11 and 6.12 give the options, but not the source.)
    const bool tableOptions =
        ((wanted == OptionsWanted::anywhere || wanted == OptionsWanted::fromTable) && !options.known) ||
        (withSource && !(options.known && options.sourceKnown));
    if ((!named || tableOptions) && facts.haveDevice) {
        std::uint64_t id = facts.idKind == MountIdKind::old ? facts.mountId : 0;
        if (tableOptions && facts.idKind == MountIdKind::unique && !oldMountId(fd, id))
            id = 0;
        char tableType[typeCapacity];
        char *into = named ? tableType : type;
        const std::size_t room = named ? sizeof tableType : capacity;
        SuperOptions *found = tableOptions ? &options : nullptr;
        // A table missing, or without the mount, is no answer; one that
        // could not be read (no descriptor left, no memory) fails the query.
        // A line whose kind has another magic than the volume's is not its.
        int err = mountinfoType("/proc/self/mountinfo", id, facts.major, facts.minor, into, room, found);
        if (err == 0 && !typeFitsMagic(into, facts.magic))
            err = ENODEV;
        if (err && noneInTable(err)) {
            err = mountinfoType("/proc/1/mountinfo", id, facts.major, facts.minor, into, room, found);
            if (err == 0 && !typeFitsMagic(into, facts.magic))
                err = ENODEV;
        }
        if (err && !noneInTable(err))
            return err;
        if (err && found)
            found->known = found->sourceKnown = false;
        named = named || err == 0;
    }
    if (named) {
        traits = traitsNamed(type, facts.magic);
        return 0;
    }
    return magicKind(facts.magic, type, capacity, traits);
}

} // namespace volume
