// The Linux volume query in its parts: the tables it decides by, the mount
// table parser on samples and on this machine, and the query's contract.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device_record.h"
#include "fs_abilities.h"
#include "fs_kinds.h"
#include "fs_serial.h"
#include "fs_type.h"
#include "kernel_release.h"
#include "mount_facts.h"
#include "mountinfo.h"
#include "nfs_volume.h"
#include "smb_share.h"
#include "share_tag.h"
#include "text.h"
#include "volume.h"
#include "volume_info.h"
#include "zfs_properties.h"

namespace {

// Checks a volume-information library piece by piece and then through its public query, in five
// groups of which main runs one per process. A group walks tables of cases, gives each case to a
// library function and passes the outcome to CHECK, which prints a failure and adds it to this
// count; main turns a count above zero into exit status 1. The groups also share the sample
// directory, which main must set first, and givenLabel, through which the ioctl defined here
// replaces the kernel's label answer. Checks that need a mount at / in sight, or root's rights,
// print a line and are skipped where those are lacking.
int failures = 0;

// A failed check is counted and the run goes on, so code after a CHECK must itself cope with the
// condition being false. The do-while makes the macro a single statement, which lets it stand in
// an if/else without braces, as mountinfo() uses it. The name is evaluated only on failure and
// must be a C string.
#define CHECK(cond, name)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, name, #cond);              \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

// The directory of sample files, without a closing slash: the cases append "/" and a file name. It
// is empty until main sets it from the command line.
std::string samples;

// What the label ioctl gives while a case sets it: these bytes and no more,
// as f2fs gives a label (no NUL, cut at FSLABEL_MAX). Null: the kernel's.
const std::string *givenLabel = nullptr;

// Ioctls answered (these bytes) or refused (an errno) while a case sets them,
// each call counted: the serial's kernel rungs.
struct GivenIoctl {
    unsigned long request;
    int refusal;
    std::string bytes;
    int calls;
};
std::vector<GivenIoctl> *givenIoctls = nullptr;

} // namespace

// The C library's ioctl, in front of the query's calls to it: declared as the
// C library's own header has it, so it takes the name the query calls
// (__ioctl_time64 where time_t is 64 bits on a 32-bit architecture).
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (givenLabel && request == FS_IOC_GETFSLABEL) {
        std::memcpy(argument, givenLabel->data(), givenLabel->size());
        return 0;
    }
    for (GivenIoctl *given = givenIoctls ? givenIoctls->data() : nullptr;
         given && given != givenIoctls->data() + givenIoctls->size(); ++given) {
        if (given->request != request)
            continue;
        ++given->calls;
        if (given->refusal) {
            errno = given->refusal;
            return -1;
        }
        std::memcpy(argument, given->bytes.data(), given->bytes.size());
        return 0;
    }
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

namespace {

void utf8()
{
    struct Case {
        const char *name;
        const char *bytes;
        const wchar_t *wide;
    } cases[] = {
        {"empty", "", L""},
        {"ascii", "DATA disk", L"DATA disk"},
        {"two-byte", "caf\xC3\xA9", L"caf\u00E9"},
        {"three-byte", "\xE2\x82\xAC \xE6\x97\xA5", L"\u20AC \u65E5"},
        {"four-byte", "\xF0\x9F\x92\xBE", L"\U0001F4BE"},
        {"largest", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"stray continuation", "a\x80z", L"a\uFFFDz"},
        {"bad leads", "\xC0\xC1\xF5\xFF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short before ascii", "\xE2\x82" "A", L"\uFFFD" L"A"},
        {"cut short at the end", "ok\xC3", L"ok\uFFFD"},
        {"overlong", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"valid after invalid", "\xFF\xC3\xA9", L"\uFFFD\u00E9"},
        // Overlong two-byte forms of '/' and of U+007F: each byte alone.
        {"overlong C0 AF", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"overlong C1 BF", "\xC1\xBF", L"\uFFFD\uFFFD"},
        // Control characters, C0, DEL and C1, each one U+FFFD; their
        // neighbours as they are.
        {"a newline", "ab\ncd", L"ab\uFFFDcd"},
        {"an escape sequence", "\x1B[31mred", L"\uFFFD[31mred"},
        {"U+0001 and U+001F", "\x01\x1F", L"\uFFFD\uFFFD"},
        {"tab and carriage return", "a\tb\r", L"a\uFFFDb\uFFFD"},
        {"DEL", "\x7F", L"\uFFFD"},
        {"U+0080 and U+009F", "\xC2\x80\xC2\x9F", L"\uFFFD\uFFFD"},
        {"the neighbours: space, ~, U+00A0", " ~\xC2\xA0", L" ~\u00A0"},
    };
    for (const Case &c : cases) {
        wchar_t out[32];
        const long length = volume::decodeUtf8(c.bytes, out, 32);
        CHECK(length == static_cast<long>(std::wcslen(c.wide)), c.name);
        CHECK(length >= 0 && std::wcscmp(out, c.wide) == 0, c.name);
    }

    // The zero counts against the capacity, and a name that does not fit
    // leaves nothing past it.
    wchar_t out[8];
    std::wmemset(out, L'#', 8);
    CHECK(volume::decodeUtf8("abc\xC3\xA9", out, 5) == 4 && std::wcscmp(out, L"abc\u00E9") == 0,
          "exact fit");
    std::wmemset(out, L'#', 8);
    CHECK(volume::decodeUtf8("abc\xC3\xA9", out, 4) == -1, "one short");
    CHECK(out[4] == L'#', "one short writes nothing past the capacity");
    CHECK(volume::decodeUtf8("", out, 0) == -1, "no room for the zero");
}

// The flag word of a kernel type name, or of a family named by its magic
// number, where only the bits all its members have count; as the kind's row
// gives it, before any question of the volume itself.
// A share's label as its server's FileFsVolumeInformation reply gives it
// (MS-FSCC 2.5.9): UTF-16LE after 18 bytes, its length in bytes at 12.
void shareLabels()
{
    struct Case {
        const char *name;
        std::vector<unsigned> units; // UTF-16 code units of the label
        long lengthField;            // -1: the units' own bytes
        std::size_t capacity;
        bool parsed;
        const char *label;
    } cases[] = {
        {"ASCII", {'V', 'R', ' ', 's', 'h', 'a', 'r', 'e'}, -1, 257, true, "VR share"},
        {"two- and three-byte UTF-8", {'D', 0xE4, 't', 0x20AC}, -1, 257, true, "D\xC3\xA4t\xE2\x82\xAC"},
        {"a pair", {'x', 0xD83D, 0xDCBE}, -1, 257, true, "x\xF0\x9F\x92\xBE"},
        {"a lone high unit last", {'x', 0xD83D}, -1, 257, true, "x\xEF\xBF\xBD"},
        {"a lone low unit", {0xDCBE, 'y'}, -1, 257, true, "\xEF\xBF\xBDy"},
        {"a high unit before another high", {0xD83D, 0xD83D, 0xDCBE}, -1, 257, true, "\xEF\xBF\xBD\xF0\x9F\x92\xBE"},
        {"ended by a NUL unit", {'a', 0, 'b'}, -1, 257, true, "a"},
        {"empty", {}, -1, 257, true, ""},
        {"an odd byte count", {'a', 'b'}, 3, 257, true, "a"},
        {"cut at a whole character", {'a', 0xE4, 0xE4}, -1, 5, true, "a\xC3\xA4"},
        {"a length past the reply", {'a'}, 4, 257, false, ""},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> reply(18, 0x5A);
        const std::uint32_t bytes = c.lengthField < 0 ? 2 * c.units.size() : c.lengthField;
        for (int i = 0; i < 4; ++i)
            reply[12 + i] = static_cast<unsigned char>(bytes >> 8 * i);
        for (unsigned unit : c.units) {
            reply.push_back(static_cast<unsigned char>(unit));
            reply.push_back(static_cast<unsigned char>(unit >> 8));
        }
        char label[257] = "unchanged";
        const bool parsed = volume::volumeInfoLabel(reply.data(), reply.size(), label, c.capacity);
        CHECK(parsed == c.parsed && std::strcmp(label, c.label) == 0, c.name);
    }
    unsigned char shortReply[17] = {};
    char label[8] = "x";
    CHECK(!volume::volumeInfoLabel(shortReply, sizeof shortReply, label, sizeof label) && label[0] == '\0',
          "a reply shorter than its fixed part");
    // Sparse files and hard links from the server's word; its case claim
    // (0x1) and the rest are not taken. Samba's word is 0x0001006F.
    CHECK(volume::attributeAbilities(0x0001006F) == volume::sparseFiles, "Samba's attributes");
    CHECK(volume::attributeAbilities(0x00400040) == (volume::sparseFiles | volume::hardLinks), "sparse and links");
    CHECK(volume::attributeAbilities(0xFFBFFFBF) == 0, "neither");
}

void flags()
{
    struct Case {
        const char *type;
        std::uint32_t magic; // 0: the name is the kernel's own
        bool readOnly;
        DWORD flags;
    } cases[] = {
        {"ext4", 0, false, 0x00400443},  {"ext4", 0, true, 0x00480443},
        {"xfs", 0, false, 0x00400443},   {"btrfs", 0, true, 0x0C480453},
        {"tmpfs", 0, false, 0x00400443}, {"fuse.sshfs", 0, false, 0x00000003},
        {"vfat", 0, false, 0x00000406},  {"exfat", 0, true, 0x00080406},
        {"msdos", 0, false, 0x00000400}, {"msdos", 0, true, 0x00080400},
        // ntfs3 makes files sparse only where mounted so.
        {"ntfs3", 0, false, 0x00400417}, {"ntfs", 0, false, 0x00400457},
        {"fuseblk", 0, false, 0x00000003}, {"fuseblk.sshfs", 0, false, 0x00000003},
        {"squashfs", 0, true, 0x00488043}, {"erofs", 0, true, 0x00480003},
        // Lookups ignore case on HFS and HFS+ too.
        {"hfs", 0, false, 0x00000402},   {"hfsplus", 0, true, 0x00480406},
        // virtiofs tells nothing of the host's volume.
        {"virtiofs", 0, false, 0x00000003},
        // Families, where only the magic number names the file system.
        {"ext2/ext3/ext4", 0xEF53, false, 0x00400443}, {"ext2/ext3/ext4", 0xEF53, true, 0x00480443},
        {"msdos/vfat", 0x4d44, false, 0x00000400},     {"cifs/smb3", 0xFF534D42, false, 0x00000003},
        {"cifs", 0, false, 0x00000003}, {"smb3", 0, true, 0x00080003},
        {"0x12345678", 0x12345678, false, 0x00000003},
    };
    for (const Case &c : cases) {
        volume::FsTraits traits = volume::traitsNamed(c.type);
        char names[64] = "";
        CHECK(c.magic == 0 || (volume::magicKind(c.magic, names, sizeof names, traits) == 0 &&
                               std::strcmp(names, c.type) == 0),
              c.type);
        CHECK(volume::flagWord(traits.caseSensitive, traits.casePreserved, c.readOnly, traits.abilities) ==
                  c.flags,
              c.type);
    }
    // A name of no row whose magic number has rows (the initramfs's rootfs
    // is tmpfs or ramfs) can do what they can; a name whose row has another
    // magic, what that magic's rows can.
    struct Unlisted {
        const char *type;
        std::uint32_t magic;
        DWORD flags;
    } unlisted[] = {
        {"rootfs", 0x01021994, 0x00400443}, {"rootfs", 0x858458F6, 0x00400403},
        {"rootfs", 0, 0x00000003},          {"devtmpfs", 0x01021994, 0x00400443},
        // ntfs3 registered by the name of 7.2's driver: its magic's traits,
        // as ntfs3 above; the driver itself by its own magic.
        {"ntfs", 0x7366746E, 0x00400417},   {"ntfs", 0x5346544E, 0x00400457},
        // 9p with the host volume's number (9P2000.L): what that kind
        // decides and 9p passes on; 9P2000.u gives 9p's own, and nothing.
        {"9p", 0xEF53, 0x00400443},         {"9p", 0x01021997, 0x00000003},
        {"9p", 0x4d44, 0x00000400},         {"9p", 0x6969, 0x00400003},
        {"9p", 0x58465342, 0x00400443},     {"9p", 0x65735546, 0x00000003},
    };
    for (const Unlisted &c : unlisted) {
        const volume::FsTraits traits = volume::traitsNamed(c.type, c.magic);
        CHECK(volume::flagWord(traits.caseSensitive, traits.casePreserved, false, traits.abilities) == c.flags,
              c.type);
    }
    // 9p over FAT gives the host's bound in bytes.
    CHECK(volume::nameLength(volume::traitsNamed("9p", 0x4d44), 1530) == 255, "9p over vfat");
    CHECK(volume::nameLength(volume::traitsNamed("9p", 0xEF53), 255) == 255, "9p over ext4");
    CHECK(volume::traitsNamed("virtiofs", 0x65735546).questions & volume::askShareTag, "virtiofs's tag");
}

// f_namemax in characters: as the kernels give it (a bound in bytes of the
// widest character set for the FAT family, exfat and hfsplus).
void componentLengths()
{
    // For the FAT family and exfat the kernel's bound is divided by six: 1530 becomes 255 and 72
    // becomes 12. Other types keep their number, hence hfsplus stays at 255. The type "0x4D44"
    // also stays at 1530, as a name that merely spells a magic number is not looked up as one. A
    // bound of 0 stays 0.
    struct Case {
        const char *type;
        std::uint32_t magic; // 0: the name is the kernel's own
        unsigned long nameMax;
        unsigned long length;
    } cases[] = {
        {"ext4", 0, 255, 255},          {"xfs", 0, 255, 255},        {"btrfs", 0, 255, 255},
        {"tmpfs", 0, 255, 255},         {"fuse.sshfs", 0, 1024, 1024}, {"vfat", 0, 1530, 255},
        {"msdos", 0, 72, 12},           {"exfat", 0, 1530, 255},
        // HFS+ gives its bound in UTF-16 units already.
        {"hfsplus", 0, 255, 255},       {"hfs", 0, 31, 31},
        {"msdos/vfat", 0x4d44, 1530, 255}, {"ext2/ext3/ext4", 0xEF53, 255, 255},
        // Names that only start like one of those are others.
        {"vfatx", 0, 1530, 1530},       {"fat", 0, 1530, 1530},      {"", 0, 255, 255},
        {"0x4D44", 0, 1530, 1530}, {"vfat", 0, 0, 0},
    };
    for (const Case &c : cases) {
        volume::FsTraits traits = volume::traitsNamed(c.type);
        char names[64];
        if (c.magic)
            CHECK(volume::magicKind(c.magic, names, sizeof names, traits) == 0 && std::strcmp(names, c.type) == 0,
                  c.type);
        // The traits used here come from the name, or from magicKind where the case has a magic
        // number, so this check must follow that call.
        CHECK(volume::nameLength(traits, c.nameMax) == c.length, c.type);
    }
}

void magics()
{
    struct Case {
        const char *name;
        std::uint32_t magic;
        const char *type;
    } cases[] = {
        {"shared by ext2, ext3 and ext4", 0xEF53, "ext2/ext3/ext4"},
        {"shared by msdos and vfat", 0x4d44, "msdos/vfat"},
        {"xfs", 0x58465342, "xfs"},
        {"btrfs, top bit set", 0x9123683E, "btrfs"},
        {"tmpfs", 0x01021994, "tmpfs"},
        {"overlay", 0x794c7630, "overlay"},
        {"fuse", 0x65735546, "fuse"},
        {"ntfs3, which the header lacks", 0x7366746E, "ntfs3"},
        {"ntfs, which the header lacks", 0x5346544E, "ntfs"},
        {"jfs, which the header lacks", 0x3153464A, "jfs"},
        {"bcachefs, top bit set", 0xCA451A4E, "bcachefs"},
        {"a family the header lacks", 0x01161970, "gfs2/gfs2meta"},
        {"unknown", 0x0000ABCD, "0x0000ABCD"},
        {"unknown, top bit set", 0xFEEDF00D, "0xFEEDF00D"},
    };
    for (const Case &c : cases) {
        char type[64] = "";
        volume::FsTraits traits;
        CHECK(volume::magicKind(c.magic, type, sizeof type, traits) == 0 && std::strcmp(type, c.type) == 0,
              c.name);
    }
    char small[10];
    volume::FsTraits traits;
    CHECK(volume::magicKind(0xEF53, small, sizeof small, traits) == ENAMETOOLONG && small[0] == '\0',
          "family longer than its buffer");
    CHECK(volume::magicKind(0x1, small, sizeof small, traits) == ENAMETOOLONG, "unknown magic without room");
}

// Whether a mount table's type could be the volume's, by statfs's f_type
// (the numbers as <linux/magic.h> and the file systems' sources give them).
void typesAndMagics()
{
    struct Case {
        const char *type;
        std::uint32_t magic;
        bool fits;
    } cases[] = {
        {"ext4", 0xEF53, true},          {"ext3", 0xEF53, true},         {"btrfs", 0xEF53, false},
        {"btrfs", 0x9123683E, true},     {"tmpfs", 0xEF53, false},       {"fuse", 0x65735546, true},
        {"fuseblk", 0x65735546, true},   {"fuseblk.ntfs-3g", 0x65735546, true},
        {"fuse.sshfs", 0xEF53, false},   {"fuseblk", 0xEF53, false},     {"cifs", 0xFE534D42, true},
        {"cifs", 0xFF534D42, true},      {"smb3", 0x9123683E, false},    {"vfat", 0x4d44, true},
        // 9p's statfs gives the host file system's number.
        {"9p", 0xEF53, true},
        {"virtiofs", 0x65735546, true},  {"virtiofs", 0xEF53, false},
        // Types with no row of their own: their number is unknown here.
        {"zfs", 0x2FC12FC1, true},       {"devtmpfs", 0x01021994, true}, {"rootfs", 0x858458F6, true},
    };
    for (const Case &c : cases)
        CHECK(volume::typeFitsMagic(c.type, c.magic) == c.fits, (std::string(c.type) + " by its magic").c_str());
}

// Each errno the query can meet (open of /, its statfs, the label ioctl)
// against the Windows code of the same meaning, by its Windows name.
void errors()
{
    struct Case {
        int err;
        const char *windowsName;
        DWORD code;
    } cases[] = {
        {ENOENT, "ERROR_PATH_NOT_FOUND", 3},
        {ENOTDIR, "ERROR_PATH_NOT_FOUND", 3},
        {EMFILE, "ERROR_TOO_MANY_OPEN_FILES", 4},
        {ENFILE, "ERROR_TOO_MANY_OPEN_FILES", 4},
        {EACCES, "ERROR_ACCESS_DENIED", 5},
        {EPERM, "ERROR_ACCESS_DENIED", 5},
        {ENOMEM, "ERROR_NOT_ENOUGH_MEMORY", 8},
        {ENXIO, "ERROR_NOT_READY", 21},
        {ENODEV, "ERROR_NOT_READY", 21},
        {ENOMEDIUM, "ERROR_NOT_READY", 21},
        {ENOSYS, "ERROR_NOT_SUPPORTED", 50},
        {EOPNOTSUPP, "ERROR_NOT_SUPPORTED", 50},
        {ETIMEDOUT, "ERROR_SEM_TIMEOUT", 121},
        {ENAMETOOLONG, "ERROR_FILENAME_EXCED_RANGE", 206},
        {EIO, "ERROR_IO_DEVICE", 1117},
        {ELOOP, "ERROR_CANT_RESOLVE_FILENAME", 1921},
        // A server or connection gone, as Windows says it of a share.
        {EHOSTDOWN, "ERROR_HOST_DOWN", 1256},
        {EHOSTUNREACH, "ERROR_HOST_UNREACHABLE", 1232},
        {ENETUNREACH, "ERROR_NETWORK_UNREACHABLE", 1231},
        {ENETDOWN, "ERROR_NETWORK_UNREACHABLE", 1231},
        {ECONNREFUSED, "ERROR_CONNECTION_REFUSED", 1225},
        {ECONNABORTED, "ERROR_CONNECTION_ABORTED", 1236},
        {ECONNRESET, "ERROR_NETNAME_DELETED", 64},
        {ENOTCONN, "ERROR_NETNAME_DELETED", 64},
        {ENOLINK, "ERROR_NETNAME_DELETED", 64},
        {ESTALE, "ERROR_NETNAME_DELETED", 64},
        {EREMOTEIO, "ERROR_UNEXP_NET_ERR", 59},
        // No Windows code means the same: the general failure.
        {EBUSY, "ERROR_GEN_FAILURE", 31},
        {0x7fff, "ERROR_GEN_FAILURE", 31},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(strerrorname_np(c.err) ? strerrorname_np(c.err) : "unknown") +
                                 " as " + c.windowsName + " (" + std::to_string(c.code) + ")";
        CHECK(volume::errorCode(c.err) == c.code, name.c_str());
    }
}

// The NFS client's list of volumes, as the kernel writes it ("v%u %s %s
// %-12s %-33s %s": version, the server's address and port in hexadecimal,
// the device, the server's fsid, the cache's state): the line of the device
// asked for, its fsid folded to 32 bits (the values worked by hand).
void nfsVolumes()
{
    struct Line {
        const char *line;
        unsigned major, minor;
        bool found;
        std::uint32_t serial;
    } lines[] = {
        {"v4 7f000001  801 0:53         9c1e00a4b2f3d6e7:8a01b2c3d4e5f607 no", 0, 53, true, 0x70099287},
        // NFSv3 from knfsd: the fsid's second half is 0.
        {"v3 7f000001  801 0:54         3e8d0c715f2a4b96:0                no", 0, 54, true, 0x61a747e7},
        {"v4 00000000000000000000000000000001  801 0:60         ffffffffffffffff:ffffffff00000000 yes", 0, 60,
         true, 0xffffffff},
        {"v3 7f000001  801 259:1048575  1:0", 259, 1048575, true, 1},
        {"v4 7f000001  801 0:53         9c1e00a4b2f3d6e7:8a01b2c3d4e5f607 no", 0, 5, false, 0},
        {"v4 7f000001  801 0:53         9c1e00a4b2f3d6e7:8a01b2c3d4e5f607 no", 1, 53, false, 0},
        {"v4 7f000001  801 0:530        1:2 no", 0, 53, false, 0},
        {"NV SERVER   PORT DEV          FSID                              FSC", 0, 53, false, 0},
        {"", 0, 0, false, 0},
        {"v4", 0, 0, false, 0},
        {"v 7f000001  801 0:53 1:2 no", 0, 53, false, 0},
        {"x4 7f000001  801 0:53 1:2 no", 0, 53, false, 0},
        {"v4 7f000001 0:53 1:2 no", 0, 53, false, 0},              // the port missing
        {"v4 7f000001  801 0:53 no", 0, 53, false, 0},             // the fsid missing
        {"v4 7f000001  801 0:53 1: no", 0, 53, false, 0},
        {"v4 7f000001  801 0:53 :1 no", 0, 53, false, 0},
        {"v4 7f000001  801 0:53 1:2x no", 0, 53, false, 0},
        {"v4 7f000001  801 0:53 10000000000000000:1 no", 0, 53, false, 0}, // past 64 bits
        {"v4 7f000001  801 0:53 1:10000000000000000 no", 0, 53, false, 0},
        {"v4 7f000001  801 0:4294967349 1:2 no", 0, 53, false, 0}, // the minor past 32 bits
        {"v4 7f000001  801 :53 1:2 no", 0, 53, false, 0},
        {"v4 7f000001  801 00:53 1:2 no", 0, 53, false, 0}, // never written so
        {"v4 7f000001  801 0:053 1:2 no", 0, 53, false, 0},
    };
    for (const Line &c : lines) {
        std::uint32_t serial = 7;
        const bool found = volume::nfsVolumeLine(c.line, c.major, c.minor, serial);
        CHECK(found == c.found && (found ? serial == c.serial : serial == 7), c.line);
    }

    // The list read whole: the first line of the device, past the heading and
    // the others; 0 and not found where the list is missing or names it not.
    char dir[] = "/tmp/nfs-volumes-XXXXXX";
    CHECK(mkdtemp(dir) != nullptr, "a scratch directory");
    const std::string path = std::string(dir) + "/volumes";
    const char list[] = "NV SERVER   PORT DEV          FSID                              FSC\n"
                        "v3 7f000001  801 0:54         3e8d0c715f2a4b96:0                no\n"
                        "v4 7f000001  801 0:53         9c1e00a4b2f3d6e7:8a01b2c3d4e5f607 no\n"
                        "v4 7f000001  801 0:53         1:0                               no\n";
    FILE *file = std::fopen(path.c_str(), "w");
    CHECK(file && std::fputs(list, file) >= 0 && std::fclose(file) == 0, "the list written");
    struct Read {
        const char *path;
        unsigned minor;
        int result;
        bool found;
        std::uint32_t serial;
    } reads[] = {
        {path.c_str(), 53, 0, true, 0x70099287},
        {path.c_str(), 54, 0, true, 0x61a747e7},
        {path.c_str(), 55, 0, false, 0},
        {"/nonexistent/volumes", 53, 0, false, 0},
        {dir, 53, EISDIR, false, 0},
    };
    for (const Read &c : reads) {
        std::uint32_t serial = 7;
        bool found = true;
        const int result = volume::nfsVolumeSerial(c.path, 0, c.minor, serial, found);
        CHECK(result == c.result && found == c.found && serial == c.serial,
              (std::string(c.path) + " 0:" + std::to_string(c.minor)).c_str());
    }
    unlink(path.c_str());
    rmdir(dir);
}

// The text helpers every reader shares, each on its own.
void text()
{
    struct Octal {
        const char *in, *out;
    } octals[] = {
        {"plain", "plain"},           {"a\\040b", "a b"},         {"\\011\\012\\134", "\t\n\\"},
        {"\\400", "\\400"},           {"\\04", "\\04"},           {"end\\", "end\\"},
        {"\\0401", " 1"},            {"\\08x", "\\08x"},         {"", ""},
    };
    for (const Octal &c : octals) {
        char buffer[32];
        std::strcpy(buffer, c.in);
        volume::unescapeOctal(buffer);
        CHECK(std::strcmp(buffer, c.out) == 0, c.in);
    }

    struct Hex {
        const char *in;
        std::size_t capacity;
        int result;
        const char *out;
    } hexes[] = {
        {"vr\\x20udev", 16, 0, "vr udev"},    {"\\x41\\x4a\\x4A", 16, 0, "AJJ"},
        {"raw \xC3\xA9", 16, 0, "raw \xC3\xA9"}, {"cut\\x4", 16, EILSEQ, ""},
        {"cut\\x", 16, EILSEQ, ""},           {"\\y41", 16, EILSEQ, ""},
        {"\\x4g", 16, EILSEQ, ""},            {"\\x00", 16, EILSEQ, ""},
        {"abc", 4, 0, "abc"},                 {"abcd", 4, ENAMETOOLONG, ""},
        {"", 1, 0, ""},                       {"", 0, ENAMETOOLONG, ""},
        {"abcd\\x4", 4, EILSEQ, ""},          {"abcd\\x00", 4, EILSEQ, ""},
    };
    for (const Hex &c : hexes) {
        char out[16] = "";
        const int result = volume::decodeHexEscapes(c.in, std::strlen(c.in), out, c.capacity);
        CHECK(result == c.result, c.in);
        CHECK(result != 0 || std::strcmp(out, c.out) == 0, c.in);
    }
    CHECK(volume::hexDigit('0') == 0 && volume::hexDigit('9') == 9 && volume::hexDigit('a') == 10 &&
              volume::hexDigit('F') == 15 && volume::hexDigit('g') == -1 && volume::hexDigit('/') == -1 &&
              volume::hexDigit(':') == -1 && volume::hexDigit('@') == -1 && volume::hexDigit('\0') == -1,
          "hex digits");

    struct Decimal {
        const char *in;
        char stop;
        bool valid;
        unsigned long long value;
    } decimals[] = {
        {"0", '\0', true, 0},
        {"259:3", ':', true, 259},
        {"18446744073709551615", '\0', true, 18446744073709551615ull},
        {"18446744073709551616", '\0', false, 0},
        {"99999999999999999999", '\0', false, 0},
        {"", '\0', false, 0},
        {":3", ':', false, 0},
        {"12a", '\0', false, 0},
        {"-1", '\0', false, 0},
        {"12", ':', false, 0},
    };
    for (const Decimal &c : decimals) {
        const char *cursor = c.in;
        unsigned long long value = 7;
        const bool valid = volume::readDecimal(cursor, c.stop, value);
        CHECK(valid == c.valid, c.in);
        CHECK(!valid || (value == c.value && *cursor == c.stop), c.in);
    }

    // Built names fit with their NUL or are refused whole.
    struct Build {
        const char *name;
        std::size_t capacity;
        int result;
        const char *out;
    } builds[] = {
        {"fits with a byte to spare", 20, 0, "/run/b259:65536x"},
        {"fits exactly", 17, 0, "/run/b259:65536x"},
        {"one byte short", 16, ENAMETOOLONG, ""},
        {"no room at all", 1, ENAMETOOLONG, ""},
    };
    for (const Build &c : builds) {
        char out[32] = "#";
        const int result =
            volume::TextBuilder(out, c.capacity).add("/run/b").addDecimal(259).add(":").addDecimal(65536).add("x", 1).finish();
        CHECK(result == c.result, c.name);
        CHECK(std::strcmp(out, c.out) == 0, c.name);
    }
    char largest[32];
    CHECK(volume::TextBuilder(largest, sizeof largest).addDecimal(18446744073709551615ull).finish() == 0 &&
              std::strcmp(largest, "18446744073709551615") == 0,
          "the largest number");

    // Lines of every length around the reader's buffer (65,536 bytes, one
    // kept for the NUL), with and without a last newline.
    char path[] = "/tmp/volreport-lines-XXXXXX";
    const int fd = mkstemp(path);
    CHECK(fd >= 0, "temporary file");
    struct Lines {
        std::size_t first;
        bool lastNewline;
        int result;
    } lines[] = {
        {0, true, 0},          {1, false, 0},         {4095, true, 0},       {4096, false, 0},
        {65533, true, 0},      {65534, true, 0},      {65534, false, 0},     {65535, true, EOVERFLOW},
        {65535, false, EOVERFLOW}, {70000, true, EOVERFLOW},
    };
    for (const Lines &c : lines) {
        const std::string content = std::string(c.first, 'x') + "\nsecond" + (c.lastNewline ? "\n" : "");
        CHECK(ftruncate(fd, 0) == 0 && pwrite(fd, content.data(), content.size(), 0) ==
                                           static_cast<ssize_t>(content.size()),
              "write the lines");
        struct Seen {
            std::size_t count, firstLength, lastLength;
            bool lastIsSecond;
        } seen = {0, 0, 0, false};
        const int result = volume::readLines(
            path,
            [](char *line, std::size_t length, void *context) {
                Seen &s = *static_cast<Seen *>(context);
                if (s.count++ == 0)
                    s.firstLength = length;
                s.lastLength = length;
                s.lastIsSecond = std::strlen(line) == length && std::strcmp(line, "second") == 0;
                return false;
            },
            &seen, volume::LongLines::stop);
        const std::string name = std::to_string(c.first) + (c.lastNewline ? " ended" : " unended");
        CHECK(result == c.result, name.c_str());
        CHECK(result != 0 || (seen.count == 2 && seen.firstLength == c.first && seen.lastIsSecond),
              name.c_str());
    }
    // Lines too long passed over whole, wherever they fall against the
    // buffer; the rest handed over as they are, and EOVERFLOW said.
    struct Skip {
        const char *name;
        std::string content;
        std::vector<std::string> lines;
    } skips[] = {
        {"first", std::string(70000, 'y') + "\nsecond\n", {"second"}},
        {"between two", "first\n" + std::string(70000, 'y') + "\nsecond", {"first", "second"}},
        {"two together", "a\n" + std::string(65535, 'y') + "\n" + std::string(140000, 'z') + "\nb\n",
         {"a", "b"}},
        {"last, unended", "a\n" + std::string(70000, 'y'), {"a"}},
        {"its newline just past a full buffer", std::string(65535, 'y') + "\nb\n", {"b"}},
        {"after the longest that fits", std::string(65534, 'x') + "\n" + std::string(65535, 'y') + "\nb",
         {std::string(65534, 'x'), "b"}},
    };
    for (const Skip &c : skips) {
        const std::string name = std::string("skipped line ") + c.name;
        CHECK(ftruncate(fd, 0) == 0 && pwrite(fd, c.content.data(), c.content.size(), 0) ==
                                           static_cast<ssize_t>(c.content.size()),
              "write the lines");
        std::vector<std::string> got;
        const int result = volume::readLines(
            path,
            [](char *line, std::size_t length, void *context) {
                static_cast<std::vector<std::string> *>(context)->emplace_back(line, length);
                return false;
            },
            &got, volume::LongLines::skip);
        CHECK(result == EOVERFLOW, name.c_str());
        CHECK(got == c.lines, name.c_str());
    }

    // A reader that stops early reads no further: not to the line too long.
    const std::string stops = "first\n" + std::string(70000, 'y') + "\n";
    CHECK(ftruncate(fd, 0) == 0 && pwrite(fd, stops.data(), stops.size(), 0) ==
                                       static_cast<ssize_t>(stops.size()),
          "write the lines");
    std::size_t calls = 0;
    CHECK(volume::readLines(
              path,
              [](char *, std::size_t, void *context) {
                  ++*static_cast<std::size_t *>(context);
                  return true;
              },
              &calls, volume::LongLines::stop) == 0 &&
              calls == 1,
          "stopped at the first line");
    close(fd);
    unlink(path);
    CHECK(volume::readLines("/nonexistent-volreport", [](char *, std::size_t, void *) { return false; },
                            nullptr, volume::LongLines::stop) == ENOENT,
          "no such file");
}

// statmount's replies as the kernel may fill them, or not.
void statmountReplies()
{
    struct Reply {
        const char *name;
        std::uint64_t mask;
        std::uint32_t typeOffset, subtypeOffset;
        std::string strings; // the string area
        std::size_t size;    // 0: header and strings exactly
        int result;
        const char *type;
        std::uint64_t supported = 0; // the bits the kernel knows (6.15 and later, 0x1000)
    } cases[] = {
        {"a type", 0x20, 0, 0, std::string("ext4", 5), 0, 0, "ext4"},
        {"a type and its subtype", 0x120, 0, 5, std::string("fuse\0sshfs", 11), 0, 0, "fuse.sshfs"},
        {"an empty subtype", 0x120, 0, 4, std::string("xfs\0", 5), 0, 0, "xfs"},
        {"fuse with no subtype told", 0x20, 0, 0, std::string("fuse", 5), 0, ENODATA, ""},
        // A kernel that knows the subtype's bit leaves it out where there is none.
        {"fuseblk with none, the bit known", 0x1020, 0, 0, std::string("fuseblk", 8), 0, 0, "fuseblk", 0x7fff},
        {"fuse with none, the bit known", 0x1020, 0, 0, std::string("fuse", 5), 0, 0, "fuse", 0x17ff},
        {"a kernel that knows other bits", 0x1020, 0, 0, std::string("fuse", 5), 0, ENODATA, "", 0x10ff},
        {"known bits not in the mask", 0x20, 0, 0, std::string("fuse", 5), 0, ENODATA, "", 0x7fff},
        {"no type in the mask", 0x02, 0, 0, std::string("ext4", 5), 0, ENODATA, ""},
        {"a type offset past the reply", 0x20, 5, 0, std::string("ext4", 5), 0, ENODATA, ""},
        {"a type that is not ended", 0x20, 0, 0, std::string("ext4", 4), 0, ENODATA, ""},
        {"a subtype offset past the reply", 0x120, 0, 99, std::string("fuse", 5), 0, 0, "fuse"},
        {"a reply shorter than its header", 0x20, 0, 0, std::string("ext4", 5), 100, ENODATA, ""},
        {"a header and no strings", 0x20, 0, 0, "", 0, ENODATA, ""},
        {"a type longer than its buffer", 0x20, 0, 0, std::string(70, 'x') + '\0', 0, ENAMETOOLONG, ""},
    };
    for (const Reply &c : cases) {
        std::string reply(512, '\0');
        std::memcpy(&reply[8], &c.mask, 8);
        std::memcpy(&reply[36], &c.typeOffset, 4);
        std::memcpy(&reply[120], &c.subtypeOffset, 4);
        std::memcpy(&reply[144], &c.supported, 8);
        reply += c.strings;
        const std::size_t size = c.size ? c.size : reply.size();
        char type[64] = "";
        const int result = volume::statmountReplyType(reinterpret_cast<const unsigned char *>(reply.data()),
                                                      size, type, sizeof type);
        CHECK(result == c.result, c.name);
        CHECK(result != 0 || std::strcmp(type, c.type) == 0, c.name);
    }

    // FUSE names as long as the report prints whole (260 bytes), and past
    // that the kernel's type alone: the reply's and the table's alike, into
    // the query's own buffer.
    const std::size_t room = sizeof(volume::VolumeFacts{}.type);
    struct Long {
        std::size_t subtype; // letters, after "fuse."
        bool whole;
    } longNames[] = {{250, true}, {251, true}, {255, true}, {256, false}, {3000, false}};
    char line[4200];
    for (const Long &c : longNames) {
        const std::string subtype(c.subtype, 's');
        const std::string want = c.whole ? "fuse." + subtype : "fuse";
        std::string reply(512, '\0');
        const std::uint64_t mask = 0x120;
        const std::uint32_t subtypeOffset = 5;
        std::memcpy(&reply[8], &mask, 8);
        std::memcpy(&reply[120], &subtypeOffset, 4);
        reply += std::string("fuse\0", 5) + subtype + '\0';
        char type[room];
        CHECK(volume::statmountReplyType(reinterpret_cast<const unsigned char *>(reply.data()), reply.size(),
                                         type, room) == 0 &&
                  want == type,
              ("statmount, a subtype of " + std::to_string(c.subtype)).c_str());
        char table[] = "/tmp/volreport-long-type-XXXXXX";
        const int fd = mkstemp(table);
        const int length = std::snprintf(line, sizeof line, "60 28 0:70 / /mnt rw - fuse.%s src rw\n",
                                         subtype.c_str());
        CHECK(fd >= 0 && write(fd, line, length) == length, "the long type's table");
        close(fd);
        CHECK(volume::mountinfoType(table, 0, 0, 70, type, room) == 0 && want == type,
              ("mountinfo, a subtype of " + std::to_string(c.subtype)).c_str());
        unlink(table);
    }
}

// The running kernel's release as distributions write it, and what btrfs
// mounted nodatasum or nodatacow does by it: whether setting an empty file's
// attributes keeps the file unchecksummed, and so uncompressed (as Debian's
// linux-source of each release has fs/btrfs/ioctl.c's btrfs_fileattr_set).
void kernelReleases()
{
    struct Release {
        const char *release, *version;
        unsigned major, minor, patch;
        bool keeps;
    } releases[] = {
        // Debian 11 and 12: an ABI number where the patchlevel was.
        {"5.10.0-32-amd64", "#1 SMP Debian 5.10.223-1 (2024-08-10)", 5, 10, 223, false},
        {"6.1.0-59-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.176-1 (2026-07-02)", 6, 1, 176, false},
        {"6.1.0-59-arm64", "#1 SMP Debian 6.1.176-1 (2026-07-02)", 6, 1, 176, false},
        // Debian 13 and the backports: the patchlevel in both.
        {"6.12.95+deb12-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.12.95-1~bpo12+1 (2026-07-04)", 6, 12, 95, false},
        {"6.12.107+deb13-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.12.107-1 (2026-09-28)", 6, 12, 107, false},
        {"6.12.110+deb13-s390x", "#1 SMP Debian 6.12.110-1 (2026-10-10)", 6, 12, 110, false},
        {"6.12.111+deb13-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.12.111-1 (2026-10-15)", 6, 12, 111, true},
        {"6.12.117+deb13-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.12.117-1 (2026-11-12)", 6, 12, 117, true},
        {"7.2.13+deb14-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 7.2.13-1 (2026-10-28)", 7, 2, 13, true},
        {"7.3.11+deb13-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 7.3.11-1~bpo13+1 (2026-12-29)", 7, 3, 11, true},
        // A version naming another series' package says nothing of this one.
        {"6.1.0-59-amd64", "#1 SMP Debian 6.12.117-1 (2026-11-12)", 6, 1, 0, false},
        // Others: the release alone.
        {"6.18.44", "#1 SMP PREEMPT_DYNAMIC Mon Sep 14 10:00:00 UTC 2026", 6, 18, 44, false},
        {"6.18.45-cloud", "#1 SMP", 6, 18, 45, true},
        {"6.18.0-8-generic", "#8-Ubuntu SMP PREEMPT_DYNAMIC Fri Jan  9 12:00:00 UTC 2026", 6, 18, 0, false},
        {"7.3.0-fc-v793", "#1 SMP PREEMPT_DYNAMIC Tue Jan  1 00:00:00 UTC 1980", 7, 3, 0, true},
        {"6.8.0-45-generic", "#45-Ubuntu SMP PREEMPT_DYNAMIC Fri Aug 30 12:02:04 UTC 2024", 6, 8, 0, false},
        {"6.11.4-301.fc41.x86_64", "#1 SMP PREEMPT_DYNAMIC Sun Oct 20 15:02:33 UTC 2024", 6, 11, 4, false},
        {"7.1.3", "#1 SMP", 7, 1, 3, false},
        {"6.13.2", "#1 SMP", 6, 13, 2, false},
        {"8.0.1", "#1 SMP", 8, 0, 1, true},
        {"6.19-rc3", "#1", 6, 19, 0, false},
        {"7.2", "#1", 7, 2, 0, true},
        {"6.12.1234567", "#1", 6, 12, 0, false},
        // No release to read: as kernels are from now on.
        {"", "", 0, 0, 0, true},
        {"linux", "#1", 0, 0, 0, true},
        {"6", "#1 SMP Debian 6.1.176-1", 0, 0, 0, true},
    };
    for (const Release &c : releases) {
        const volume::KernelRelease got = volume::kernelRelease(c.release, c.version);
        CHECK(got.major == c.major && got.minor == c.minor && got.patch == c.patch, c.release);
        CHECK(volume::btrfsKeepsMountNoChecksum(got) == c.keeps, c.release);
    }
    // The call, as the C library's uname gives it.
    struct utsname names;
    CHECK(uname(&names) == 0, "uname");
    const volume::KernelRelease running = volume::runningKernel();
    const volume::KernelRelease named = volume::kernelRelease(names.release, names.version);
    CHECK(running.major == named.major && running.minor == named.minor && running.patch == named.patch &&
              running.major != 0,
          names.release);
}

// A file system's own options, from statmount's reply and the mount table,
// and the one option sought among them.
void superOptions()
{
    struct Reply {
        const char *name;
        std::uint64_t mask;
        std::string strings; // the type at 0, the options at 6
        int result;
        const char *options;
    } replies[] = {
        {"options told", 0xA0, std::string("btrfs\0ssd,nodatasum", 20), 0, "nodatasum"},
        {"a subvolume's path as long as PATH_MAX beside them", 0xA0,
         std::string("btrfs\0nodatacow,subvol=/", 24) + std::string(4000, 'd') + std::string(",sparse\0", 8), 0,
         "nodatacow,sparse"},
        {"none a question reads", 0xA0, std::string("btrfs\0rw,ssd,subvol=/", 22), 0, ""},
        {"a kernel before 6.11", 0x20, std::string("btrfs\0ssd", 10), ENODATA, ""},
        {"options not ended", 0xA0, std::string("btrfs\0ssd", 9), ENODATA, ""},
    };
    for (const Reply &c : replies) {
        std::string reply(512, '\0');
        const std::uint32_t optionsOffset = 6;
        std::memcpy(&reply[4], &optionsOffset, 4);
        std::memcpy(&reply[8], &c.mask, 8);
        reply += c.strings;
        volume::SuperOptions options = {};
        const int result = volume::statmountReplyOptions(reinterpret_cast<const unsigned char *>(reply.data()),
                                                         reply.size(), options);
        CHECK(result == c.result && (result != 0 || std::strcmp(options.text, c.options) == 0), c.name);
    }

    // The source (6.13 and later), at 124: a ZFS dataset's name.
    struct Source {
        const char *name;
        std::uint64_t mask;
        std::string strings; // the source at 0
        int result;
        const char *source;
    } sourceReplies[] = {
        {"a source told", 0x200, std::string("vrpool/sp ace\0", 14), 0, "vrpool/sp ace"},
        {"a kernel before 6.13", 0x20, std::string("vrpool/x\0", 9), ENODATA, ""},
        {"a source not ended", 0x200, std::string("vrpool/x", 8), ENODATA, ""},
        {"longer than a label", 0x200, std::string(257, 'v') + std::string(1, '\0'), ENAMETOOLONG, ""},
    };
    for (const Source &c : sourceReplies) {
        std::string reply(512, '\0');
        std::memcpy(&reply[8], &c.mask, 8);
        reply += c.strings;
        volume::SuperOptions options = {};
        const int result = volume::statmountReplySource(reinterpret_cast<const unsigned char *>(reply.data()),
                                                        reply.size(), options);
        CHECK(result == c.result && (result != 0 || std::strcmp(options.source, c.source) == 0), c.name);
    }

    struct Mount {
        const char *name;
        unsigned major, minor;
        bool known;
        const char *options;
        bool noChecksums;
    } mounts[] = {
        {"nodatasum among others", 8, 1, true, "nodatasum", true},
        {"an escaped comma separates nothing", 0, 40, true, "", false},
        {"nodatacow", 0, 41, true, "nodatacow", true},
        {"after a subvolume's path of 1,004 bytes", 0, 43, true, "nodatasum,dax=always", true},
        {"no such device", 9, 9, false, "", false},
    };
    for (const Mount &c : mounts) {
        volume::SuperOptions options = {};
        options.known = true;
        char type[64];
        volume::mountinfoType((samples + "/btrfs-options").c_str(), 0, c.major, c.minor, type, sizeof type,
                              &options);
        CHECK(options.known == c.known && (!c.known || std::strcmp(options.text, c.options) == 0), c.name);
        CHECK(!c.known || (volume::hasOption(options.text, "nodatasum") ||
                           volume::hasOption(options.text, "nodatacow")) == c.noChecksums,
              c.name);
    }

    // What a kind's options change, its other questions left unasked: the
    // rows' traits with only their option questions. Btrfs's compression
    // without checksums follows the running kernel (kernelReleases).
    const std::uint32_t uncompressed =
        volume::btrfsKeepsMountNoChecksum(volume::runningKernel()) ? std::uint32_t{volume::fileCompression} : 0U;
    struct Rule {
        const char *type;
        const char *options; // null: not had
        std::uint32_t gained, lost;
    } rules[] = {
        {"btrfs", "rw,ssd,space_cache=v2", 0, 0},
        {"btrfs", "rw,nodatasum", 0, volume::dataChecksums | uncompressed},
        {"btrfs", "rw,nodatacow", 0, volume::dataChecksums | uncompressed},
        {"btrfs", nullptr, 0, volume::dataChecksums | volume::fileCompression},
        {"ntfs3", "uid=0,sparse", volume::sparseFiles, 0},
        {"ntfs3", "uid=0,nosparse", 0, 0},
        {"ntfs3", nullptr, 0, 0},
        {"f2fs", "background_gc=on,compress_algorithm=lz4,compress_log_size=2", volume::fileCompression, 0},
        {"f2fs", "background_gc=on,compress_algorithm", 0, 0},
        {"ext4", "errors=remount-ro,dax=always", volume::dax, 0},
        {"ext4", "dax", volume::dax, 0},
        {"ext4", "dax=inode", 0, 0},
        {"ext4", "dax=never", 0, 0},
        {"xfs", "attr2,dax=always", volume::dax, 0},
        {"erofs", "dax", volume::dax, 0},
        {"ext4", nullptr, 0, 0},
        // ZFS's case from its options: casemixed finds names as made.
        {"zfs", "rw,xattr,noacl,caseinsensitive", volume::caseFolded, 0},
        {"zfs", "rw,xattr,noacl,casemixed", 0, 0},
        {"zfs", "rw,xattr,noacl,casesensitive", 0, 0},
        {"zfs", nullptr, 0, 0},
        // jfs keeps UTF-16, but a name's bytes as units of it by default.
        {"jfs", "rw,iocharset=utf8", volume::unicodeNames, 0},
        {"jfs", "rw,iocharset=iso8859-1", 0, 0},
        {"jfs", "rw", 0, 0},
    };
    // Where each kind's options are sought: never from statmount for ntfs3,
    // whose show_options oopses 6.12 there (it dereferences the seq_file's
    // file, which statmount's has none of).
    struct Wanted {
        const char *name;
        std::uint32_t magic;
        volume::OptionsWanted wanted;
    } wanted[] = {
        {"btrfs", 0x9123683E, volume::OptionsWanted::anywhere},
        {"f2fs", 0xF2F52010, volume::OptionsWanted::anywhere},
        {"ntfs3", 0x7366746E, volume::OptionsWanted::fromTable},
        {"jfs", 0x3153464A, volume::OptionsWanted::fromTable},
        {"zfs", 0x2FC12FC1, volume::OptionsWanted::withSource},
        {"ext4", 0xEF53, volume::OptionsWanted::fromStatmount},
        {"xfs", 0x58465342, volume::OptionsWanted::fromStatmount},
        {"tmpfs", 0x01021994, volume::OptionsWanted::none},
        {"vfat", 0x4d44, volume::OptionsWanted::none},
    };
    for (const Wanted &c : wanted)
        CHECK(volume::optionsWanted(c.magic) == c.wanted, c.name);

    const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const Rule &c : rules) {
        volume::FsTraits traits = volume::traitsNamed(c.type);
        traits.questions &= volume::askChecksumOptions | volume::askSparseOption | volume::askCompressionOption |
                            volume::askDaxOption | volume::askCharsetOption | volume::askZfsProperties;
        volume::SuperOptions options = {};
        options.known = c.options != nullptr;
        std::snprintf(options.text, sizeof options.text, "%s", c.options ? c.options : "");
        volume::MountFacts mount = {};
        int failed = 0;
        const std::uint32_t got = volume::volumeAbilities(root, traits, mount, options, failed);
        CHECK(got == ((traits.abilities | c.gained) & ~c.lost) && failed == 0, c.options ? c.options : c.type);
    }
    close(root);

    struct Option {
        const char *options, *option;
        bool found;
    } options[] = {
        {"a,b,c", "b", true},       {"nodatasum", "nodatasum", true}, {"x,nodatasum,", "nodatasum", true},
        {",nodatasum", "nodatasum", true}, {"nodatasum2", "nodatasum", false}, {"nodatasu", "nodatasum", false},
        {"ab", "a", false},          {"", "nodatasum", false},         {"datasum=nodatasum", "nodatasum", false},
    };
    for (const Option &c : options)
        CHECK(volume::hasOption(c.options, c.option) == c.found, c.options);
    struct Key {
        const char *options, *key;
        bool found;
    } keys[] = {
        {"a,compress_algorithm=lz4", "compress_algorithm", true}, {"compress_algorithm", "compress_algorithm", false},
        {"compress_algorithmx=1", "compress_algorithm", false},    {"x=compress_algorithm=1", "compress_algorithm", false},
    };
    for (const Key &c : keys)
        CHECK(volume::hasOptionKey(c.options, c.key) == c.found, c.options);
}

// Whether some line of this process's mount table has the mount point /.
bool rootIsMounted()
{
    // If the table cannot be opened the answer is false, which makes the callers treat / as out of
    // sight and not as an error.
    std::FILE *table = std::fopen("/proc/self/mountinfo", "r");
    if (!table)
        return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, table)) {
        char mountPoint[4096];
        // The mount point is the fifth field, after the mount's id, its parent's id, the device
        // and the root within the file system. Skipped fields do not count in sscanf's result, so
        // 1 means that the fifth was read. The width 4095 leaves room for the NUL.
        found = std::sscanf(line, "%*s %*s %*s %*s %4095s", mountPoint) == 1 &&
                std::strcmp(mountPoint, "/") == 0;
    }
    std::fclose(table);
    return found;
}

// virtiofs's serial: FNV-1a of its tag (the values are those published with
// the hash), the tag read from the mount table as the kernel writes it.
void shareTags()
{
    struct Hash {
        const char *bytes;
        std::uint32_t hash;
    } hashes[] = {{"", 0x811C9DC5}, {"a", 0xE40C292C}, {"foobar", 0xBF9CF968}};
    for (const Hash &h : hashes)
        CHECK(volume::tagSerial(h.bytes) == h.hash, h.bytes);
    struct Case {
        const char *name;
        unsigned long long mountId; // 0: match by device
        unsigned major, minor;
        int result;
        const char *tag;
    } cases[] = {
        {"by device", 0, 0, 41, 0, "vr-a"},
        {"by id", 42, 0, 0, 0, "vr-b"},
        {"escaped", 0, 0, 42, 0, "my tag"},
        {"optional field, the last mount of the device", 0, 0, 43, 0, "vr-b2"},
        {"longer than a tag", 0, 0, 44, ENAMETOOLONG, ""},
        {"a line of another type", 0, 0, 45, ENODEV, ""},
        {"another type's line, by id", 45, 0, 0, ENODEV, ""},
        {"no such mount", 0, 0, 46, ENODEV, ""},
        {"id is not a prefix match", 4, 0, 0, ENODEV, ""},
    };
    for (const Case &c : cases) {
        char tag[37] = "";
        const int result =
            volume::mountinfoSource((samples + "/virtiofs").c_str(), c.mountId, c.major, c.minor, tag, sizeof tag);
        CHECK(result == c.result, c.name);
        CHECK(result != 0 || std::strcmp(tag, c.tag) == 0, c.name);
    }
    char tag[37];
    CHECK(volume::mountinfoSource((samples + "/missing").c_str(), 0, 0, 41, tag, sizeof tag) == ENOENT,
          "no such table");
}

void mountinfo()
{
    struct Case {
        const char *name;
        const char *sample;
        unsigned long long mountId; // 0: match by device
        unsigned major, minor;
        int result;
        const char *type;
    } cases[] = {
        {"root among others", "escaped-paths", 0, 8, 1, 0, "ext4"},
        {"escaped root and mount point", "escaped-paths", 0, 8, 17, 0, "xfs"},
        {"no optional field", "optional-fields", 0, 8, 1, 0, "ext4"},
        {"several optional fields", "optional-fields", 0, 0, 45, 0, "btrfs"},
        {"mount point named -", "optional-fields", 0, 0, 46, 0, "tmpfs"},
        {"second mount over /: the last wins", "over-root", 0, 8, 1, 0, "ext3"},
        {"second mount over /, by id", "over-root", 28, 8, 1, 0, "ext4"},
        {"fuse subtype", "fuse", 0, 0, 70, 0, "fuse.sshfs"},
        {"escaped type", "fuse", 0, 0, 71, 0, "fuse.my fs"},
        {"by id where the device differs", "optional-fields", 41, 0, 99, 0, "btrfs"},
        {"id is not a prefix match", "optional-fields", 4, 0, 45, ENODEV, ""},
        {"minor alone does not match", "over-root", 0, 0, 1, ENODEV, ""},
        {"no such device", "fuse", 0, 9, 9, ENODEV, ""},
        {"no such table", "missing", 0, 8, 1, ENOENT, ""},
    };
    for (const Case &c : cases) {
        char type[64] = "";
        const int result = volume::mountinfoType((samples + "/" + c.sample).c_str(), c.mountId,
                                                 c.major, c.minor, type, sizeof type);
        CHECK(result == c.result, c.name);
        CHECK(result != 0 || std::strcmp(type, c.type) == 0, c.name);
    }
    char small[4];
    CHECK(volume::mountinfoType((samples + "/fuse").c_str(), 0, 0, 70, small, sizeof small) == ENAMETOOLONG,
          "type longer than its buffer");

    // A ZFS dataset's name is the mount's source, unescaped; one longer
    // than a label holds is none (ZFS's own are at most 255 bytes).
    struct Source {
        const char *name;
        unsigned minor;
        bool known;
        std::string source;
        bool caseInsensitive;
    } sources[] = {
        {"the root's dataset", 30, true, "rpool/ROOT/debian", false},
        {"a space", 32, true, "vrpool/sp ace", true},
        {"a backslash and a tab", 33, true, "vrpool/a\\b\tc", false},
        {"256 bytes", 35, true, "vrpool/" + std::string(249, 'e'), false},
        {"257 bytes", 34, false, "", false},
    };
    for (const Source &c : sources) {
        volume::SuperOptions options = {};
        char type[64];
        CHECK(volume::mountinfoType((samples + "/zfs").c_str(), 0, 0, c.minor, type, sizeof type, &options) == 0 &&
                  std::strcmp(type, "zfs") == 0 && options.known,
              c.name);
        CHECK(options.sourceKnown == c.known && (!c.known || options.source == c.source), c.name);
        CHECK(volume::hasOption(options.text, "caseinsensitive") == c.caseInsensitive, c.name);
    }

    // Tables larger than one read: lines cut at every offset, the match last,
    // then a last line with no newline, then a line longer than any real one.
    char big[] = "/tmp/volreport-mountinfo-XXXXXX";
    const int bigFd = mkstemp(big);
    CHECK(bigFd >= 0, "temporary table");
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += std::to_string(100 + i) + " 1 0:" + std::to_string(i % 97) + " / /mnt/" +
                std::string(static_cast<std::size_t>(i % 61), 'x') + " rw shared:1 - tmpfs t rw\n";
    // A mount 90 directories of 200 spaces deep, as the kernel writes it (a
    // space is \040): a line of 72,143 bytes, longer than PATH_MAX and than
    // the reader's buffer.
    std::string deep = "88888 1 0:99 / ";
    for (int i = 0; i < 90; ++i) {
        deep += "/";
        for (int j = 0; j < 200; ++j)
            deep += "\\040";
    }
    deep += " rw,relatime shared:9 - tmpfs tmpfs rw\n";
    const std::string root = "99999 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    struct Large {
        const char *name;
        std::string tail;
        unsigned long long mountId;
        unsigned major, minor;
        int result;
        const char *type;
    } large[] = {
        {"many reads, match last", root, 99999, 0, 0, 0, "ext4"},
        {"many reads, match first", "", 100, 0, 0, 0, "tmpfs"},
        {"last line unended", "99999 1 8:1 / / rw - xfs /dev/sda1 rw", 99999, 0, 0, 0, "xfs"},
        {"a line too long for any table", std::string(70000, 'y') + "\n", 99999, 0, 0, EOVERFLOW, ""},
        {"a path longer than any buffer before the match", deep + root, 99999, 0, 0, 0, "ext4"},
        {"a path longer than any buffer after the match", root + deep, 99999, 0, 0, 0, "ext4"},
        {"by device, a path longer than any buffer after", root + deep, 0, 8, 1, 0, "ext4"},
        {"by device, paths too long on both sides", deep + root + deep, 0, 8, 1, 0, "ext4"},
        {"the long line itself, by id", root + deep, 88888, 0, 0, EOVERFLOW, ""},
    };
    for (const Large &c : large) {
        const std::string all = text + c.tail;
        CHECK(ftruncate(bigFd, 0) == 0 && pwrite(bigFd, all.data(), all.size(), 0) ==
                                              static_cast<ssize_t>(all.size()), c.name);
        char type[64] = "";
        const int result = volume::mountinfoType(big, c.mountId, c.major, c.minor, type, sizeof type);
        CHECK(result == c.result, c.name);
        CHECK(result != 0 || std::strcmp(type, c.type) == 0, c.name);
    }
    close(bigFd);
    unlink(big);

    // On this machine the table and the kernel's direct answer agree, unless
    // the mount that holds / is out of this process's sight (a chroot).
    if (!rootIsMounted()) {
        std::printf("skip this machine's table: no mount at / in it (a chroot?)\n");
        return;
    }
    const int fd = open("/", O_RDONLY | O_DIRECTORY);
    CHECK(fd >= 0, "open /");
    char fromTable[256] = "", fromKernel[256] = "";
    struct statx stx;
    // By the old mount id where statx gives it (qemu-user does not), else by
    // the device.
    CHECK(statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 &&
              volume::mountinfoType("/proc/self/mountinfo",
                                    (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0, stx.stx_dev_major,
                                    stx.stx_dev_minor, fromTable, sizeof fromTable) == 0,
          "/ in /proc/self/mountinfo");
    struct stat st;
    char byDevice[256] = "";
    CHECK(fstat(fd, &st) == 0 &&
              volume::mountinfoType("/proc/self/mountinfo", 0, major(st.st_dev), minor(st.st_dev),
                                    byDevice, sizeof byDevice) == 0 &&
              std::strcmp(byDevice, fromTable) == 0,
          "/ by device and by mount id");
    volume::MountFacts facts;
    volume::readMountKey(fd, facts);
    const int direct = facts.idKind == volume::MountIdKind::unique
                           ? volume::statmountType(facts.mountId, fromKernel, sizeof fromKernel)
                           : ENOSYS;
    if (direct == 0)
        CHECK(std::strcmp(fromTable, fromKernel) == 0, "mountinfo and statmount agree on /");
    else
        std::printf("statmount unavailable here (%s): only the table was read\n", std::strerror(direct));
    close(fd);
}

// Holds the query to its promises on the real root: what it returns, how it refuses small buffers,
// how it takes labels without a NUL, and which drive roots are known.
void contract()
{
    wchar_t label[261], name[261];
    DWORD serial = 0, length = 0, flagWord = 0;
    const BOOL rootFound = volume::queryVolume("/", label, 261, &serial, &length, &flagWord, name, 261);
    // Both conditions are needed. A query that succeeds is tested even when the table does not
    // show /, and one that fails while / is in the table goes on to fail the check below.
    if (!rootFound && !rootIsMounted()) {
        // Neither the kernel nor the table names a mount out of sight.
        std::printf("skip the query's contract: no mount at / in sight (a chroot?)\n");
        return;
    }
    CHECK(rootFound, "query /");
    const DWORD nameLength = static_cast<DWORD>(std::wcslen(name));
    CHECK(nameLength > 0 && length > 0, "query / gives a file-system name and component length");

    // A name one character too long for its buffer fails with 234 and
    // stores nothing at all.
    struct Case {
        // Capacities count the closing zero, so the text's own length is one place too few. This
        // holds even for an empty label, whose capacity here becomes 0: a buffer that is given
        // must at least have room for the zero.
        const char *name;
        DWORD labelCapacity, nameCapacity;
    } tooSmall[] = {
        {"file-system name without room for its zero", 261, nameLength},
        {"label without room for its zero", static_cast<DWORD>(std::wcslen(label)), 261},
        {"no room at all", 0, 0},
    };
    for (const Case &c : tooSmall) {
        wchar_t a[261], b[261];
        // Marks fill both buffers whole, and 7 fills the three numbers, so a partial store shows.
        // If only the name does not fit, the label, which would have fitted, must be left alone as
        // well.
        std::wmemset(a, L'#', 261);
        std::wmemset(b, L'#', 261);
        DWORD s = 7, l = 7, f = 7;
        // The last error is cleared before each call, so that a code left by an earlier case
        // cannot satisfy the check.
        SetLastError(0);
        CHECK(!volume::queryVolume("/", a, c.labelCapacity, &s, &l, &f, b, c.nameCapacity), c.name);
        CHECK(GetLastError() == 234, c.name);
        CHECK(s == 7 && l == 7 && f == 7, c.name);
        bool untouched = true;
        for (int i = 0; i < 261; ++i)
            untouched = untouched && a[i] == L'#' && b[i] == L'#';
        CHECK(untouched, c.name);
    }
    // Labels as the kernel may give them: without a NUL, and all FSLABEL_MAX
    // bytes of a long one (f2fs), which fit the report's 261 characters. The
    // short one comes after the long, where a buffer left as it was shows.
    struct Full {
        // In the third case the 256th byte is the lead of a two-byte character whose second byte
        // was cut off. It decodes to U+FFFD, which gives 256 characters again.
        const char *name;
        std::string bytes;
        std::wstring label;
    } full[] = {
        {"a label of all 256 bytes", std::string(256, 'A'), std::wstring(256, L'A')},
        {"a label of 255 bytes and its NUL", std::string(255, 'B') + '\0', std::wstring(255, L'B')},
        {"all 256 bytes, the last a character cut short", std::string(255, 'C') + "\xC3",
         std::wstring(255, L'C') + L"\uFFFD"},
        {"a short label with no NUL", "F2FS label", L"F2FS label"},
        {"an empty label", "", L""},
    };
    for (const Full &c : full) {
        // The made-up label is in force for this one query only. It is withdrawn before the checks
        // so that later queries get the kernel's answer again; the pointer refers to the case's
        // own string.
        givenLabel = &c.bytes;
        wchar_t got[261];
        SetLastError(0);
        const BOOL found = volume::queryVolume("/", got, 261, &serial, &length, &flagWord, name, 261);
        givenLabel = nullptr;
        CHECK(found, c.name);
        CHECK(found && got == c.label, c.name);
        // A successful query leaves the last error at the 0 set above, so a failed attempt along
        // the way must not show through.
        CHECK(GetLastError() == 0, c.name);
    }

    wchar_t exact[261];
    // One place more than the length that was refused above is enough. A null label with capacity
    // 0 means "not wanted" and succeeds, unlike a real buffer with capacity 0; the null number
    // pointers are skipped likewise.
    CHECK(volume::queryVolume("/", nullptr, 0, nullptr, nullptr, nullptr, exact, nameLength + 1) &&
              std::wcscmp(exact, name) == 0,
          "exact capacity, other outputs absent");

    // Only the system drive's root is a volume.
    struct Root {
        // The root must be spelt exactly "C:\". A missing or doubled backslash, another drive, an
        // empty string and a null pointer all fail with 3, path not found.
        const char *name;
        const wchar_t *root;
        bool found;
    } roots[] = {
        {"C:\\", L"C:\\", true}, {"D:\\", L"D:\\", false}, {"C:", L"C:", false},
        {"C:\\\\", L"C:\\\\", false}, {"\\", L"\\", false}, {"empty", L"", false},
        {"null", nullptr, false},
    };
    for (const Root &r : roots) {
        SetLastError(0);
        const BOOL found = GetVolumeInformationW(r.root, label, 261, &serial, &length, &flagWord, name, 261);
        // BOOL is an integer that may hold any non-zero value for true, so both sides are negated
        // to compare them as truth values.
        CHECK(!found == !r.found, r.name);
        CHECK(r.found || GetLastError() == 3, r.name);
    }
}

// The case question on a volume that finds names only in their case: no
// answer of folding, whether the flipped name is missing, is another file,
// or the root has no name with a letter. (Where names are found whatever
// their case, the whole-system test's SMB share holds it.)
void caseLookups()
{
    struct Case {
        const char *name;
        std::vector<std::string> files;
    } cases[] = {
        {"the flipped name missing", {"1", "Abc"}},
        {"the flipped name another file", {"Abc", "aBC"}},
        {"no name with a letter", {"1", "2-3"}},
        {"an empty root", {}},
    };
    for (const Case &c : cases) {
        char dir[] = "/tmp/volreport-case-XXXXXX";
        CHECK(mkdtemp(dir) != nullptr, "scratch directory");
        for (const std::string &file : c.files)
            close(open((std::string(dir) + "/" + file).c_str(), O_CREAT | O_WRONLY, 0600));
        const int fd = open(dir, O_RDONLY | O_DIRECTORY);
        CHECK(fd >= 0 && !volume::caseIgnoredByLookup(fd), c.name);
        close(fd);
        for (const std::string &file : c.files)
            unlink((std::string(dir) + "/" + file).c_str());
        rmdir(dir);
    }
}

// Sends the query paths that fail in the real file system and checks the Windows code that comes
// out, so the whole way from system call to last error is covered and not just the table in
// errors().
void failures_on_real_paths()
{
    // With PATH_MAX at 4096 the string is 4,111 characters, beyond what the kernel accepts for a
    // path. It starts with a slash so that it is an absolute path like the others.
    char longPath[PATH_MAX + 16];
    std::memset(longPath, 'a', sizeof longPath - 1);
    longPath[0] = '/';
    longPath[sizeof longPath - 1] = '\0';
    // This file has to exist while the cases run: the third one needs a path that is there but is
    // not a directory. It is removed only after the loop.
    char file[] = "/tmp/volreport-test-XXXXXX";
    const int fd = mkstemp(file);
    CHECK(fd >= 0, "temporary file");
    struct Case {
        const char *name;
        const char *path;
        DWORD code;
    } cases[] = {
        {"missing root", "/nonexistent-volreport-root", 3},
        {"missing below a root", "/nonexistent-volreport-root/deeper", 3},
        {"a file, not a directory", file, 3},
        {"path too long", longPath, 206},
    };
    for (const Case &c : cases) {
        wchar_t label[261], name[261];
        DWORD serial = 0, length = 0, flagWord = 0;
        SetLastError(0);
        CHECK(!volume::queryVolume(c.path, label, 261, &serial, &length, &flagWord, name, 261), c.name);
        CHECK(GetLastError() == c.code, c.name);
    }
    close(fd);
    unlink(file);

    // A directory the caller may not enter: only testable as root, who can
    // make one and then give up the right to it.
    if (geteuid() != 0) {
        std::printf("not root: access denied not tried\n");
        return;
    }
    char dir[] = "/tmp/volreport-denied-XXXXXX";
    CHECK(mkdtemp(dir) && chmod(dir, 0700) == 0, "private directory");
    // The trailing "/." matters. The directory itself can be looked up by others through its
    // parent, but resolving "." inside it needs search permission on it, which mode 0700 gives to
    // the owner alone.
    const std::string inside = std::string(dir) + "/.";
    // A child gives up root, since the step cannot be undone and the parent still needs its rights
    // to remove the directory.
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. Exit status 2 marks a failure to drop the rights, as distinct from 1 for a
        // wrong answer by the query.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        wchar_t label[261], name[261];
        DWORD serial, length, flagWord;
        const BOOL found = volume::queryVolume(inside.c_str(), label, 261, &serial, &length, &flagWord, name, 261);
        // The child reports through its exit status, as its own copy of the failure count would be
        // lost. _exit also avoids writing out a second time what the parent had buffered for
        // output before the fork.
        _exit(!found && GetLastError() == 5 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "permission denied gives 5");
    rmdir(dir);
}

} // namespace

// statmount asked for the mount of "/" by its unique id: a kernel with the
// call names it as the direct path does; one without it (or an emulator)
// answers ENOSYS, a sandbox EPERM. Anything else (EINVAL, EFAULT) would be a
// malformed request, or another call asked for under that number. Where statx
// gives no unique id the call is not there either, and any id will do.
void askStatmount()
{
    std::uint64_t mountId = 1;
    struct statx stx;
    // A successful statx does not prove that the id was filled in, since a kernel may leave out
    // fields it does not know. The returned mask tells, and without that bit the id stays at 1.
    if (statx(AT_FDCWD, "/", 0, 0x4000, &stx) == 0 && (stx.stx_mask & 0x4000))
        mountId = stx.stx_mnt_id;
    char type[256];
    const int result = volume::statmountType(mountId, type, sizeof type);
    std::printf("statmount of mount %llu: %s\n", static_cast<unsigned long long>(mountId),
                result == 0 ? type : std::strerror(result));
    CHECK(result == 0 || result == ENOSYS || result == EPERM, "statmount by id");
    volume::VolumeFacts facts;
    // The comparison is made only when statmount answered. The full reading of the volume must
    // then succeed and give the same type.
    CHECK(result != 0 || (volume::readVolume("/", facts) == 0 && std::strcmp(type, facts.type) == 0),
          "statmount by id names / as the query does");
}

// One property of a udev record, looked for alone.
int udevProperty(const char *path, const char *key, char *out, std::size_t capacity)
{
    // The last member is the result, which udevProperties fills in for each property; the call
    // itself returns nothing used here.
    volume::UdevProperty property = {key, out, capacity, 0};
    volume::udevProperties(path, &property, 1);
    return property.result;
}

// udev's database entries, as udev writes them and as they may be found:
// every bad entry gives an error (and the label ladder, nothing), never a
// wrong or cut label.
void udev()
{
    const std::string longest(255, 'A');
    struct Case {
        const char *name;
        const char *sample;
        const char *key;
        int result;
        const char *value;
    } cases[] = {
        {"escapes undone, UTF-8 kept", "ext4", "ID_FS_LABEL_ENC", 0, "vr udev \xC3\xA9"},
        {"the key itself, not its mangled twin", "ext4", "ID_FS_LABEL", 0, "vr_udev_\xC3\xA9"},
        // The host's udev's record of an ext4 image made with -L 'vr ext4/a\b',
        // whose ID_FS_LABEL is vr_ext4/a\b: the label as mkfs was given it.
        {"a space, a slash, a backslash, as mkfs took them", "escaped-label", "ID_FS_LABEL_ENC", 0, "vr ext4/a\\b"},
        {"a full UUID", "ext4", "ID_FS_UUID", 0, "6f1c2a4e-8d3b-4c55-9a0e-2b7d1f0c9e11"},
        {"exFAT's serial", "exfat", "ID_FS_UUID", 0, "7B37-E44D"},
        {"keys that only start alike, other records", "no-label", "ID_FS_LABEL_ENC", ENOENT, ""},
        {"a key with a NUL in it is another key", "key-with-nul", "ID_FS_UUID", 0, "7B37-E44D"},
        {"cut in an escape", "truncated", "ID_FS_LABEL_ENC", EILSEQ, ""},
        {"a backslash that starts no escape", "bad-escape", "ID_FS_LABEL_ENC", EILSEQ, ""},
        {"an escape that is not hexadecimal", "bad-hex", "ID_FS_LABEL_ENC", EILSEQ, ""},
        {"an escaped NUL", "escaped-nul", "ID_FS_LABEL_ENC", EILSEQ, ""},
        {"a raw NUL", "raw-nul", "ID_FS_LABEL_ENC", EILSEQ, ""},
        {"the longest label, all escaped", "longest-label", "ID_FS_LABEL_ENC", 0, longest.c_str()},
        {"a label longer than the kernel's", "too-long-label", "ID_FS_LABEL_ENC", ENAMETOOLONG, ""},
        {"no such entry", "missing", "ID_FS_LABEL_ENC", ENOENT, ""},
        // udevadm info (udev 252) shows a key's last line where it repeats.
        {"a key repeated: its last line", "repeated-key", "ID_FS_LABEL_ENC", 0, "second"},
        {"a key repeated, the last ill-formed", "repeated-key", "ID_FS_UUID", EILSEQ, ""},
    };
    for (const Case &c : cases) {
        char value[256] = "#";
        const int result =
            udevProperty((samples + "/" + c.sample).c_str(), c.key, value, sizeof value);
        CHECK(result == c.result, c.name);
        CHECK(std::strcmp(value, c.value) == 0, c.name);
    }

    // A line longer than any buffer, before the key: an error, not a guess.
    char big[] = "/tmp/volreport-udev-XXXXXX";
    const int bigFd = mkstemp(big);
    const std::string text = "E:NOISE=" + std::string(70000, 'x') + "\nE:ID_FS_LABEL_ENC=late\n";
    CHECK(bigFd >= 0 && write(bigFd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
          "temporary entry");
    char value[256] = "#";
    CHECK(udevProperty(big, "ID_FS_LABEL_ENC", value, sizeof value) == EOVERFLOW &&
              value[0] == '\0',
          "a line longer than any buffer");

    // The label and the serial in one reading of the record, each as when
    // looked for alone; neither is known where a line too long stops it.
    struct Pair {
        const char *sample;
        int labelResult;
        const char *label;
        int uuidResult;
        const char *uuid;
    } pairs[] = {
        {"ext4", 0, "vr udev \xC3\xA9", 0, "6f1c2a4e-8d3b-4c55-9a0e-2b7d1f0c9e11"},
        {"exfat", 0, "VR EXFAT", 0, "7B37-E44D"},
        {"no-label", ENOENT, "", 0, "7b37e44d"},
        {"truncated", EILSEQ, "", ENOENT, ""},
        {"missing", ENOENT, "", ENOENT, ""},
    };
    for (const Pair &c : pairs) {
        char label[256] = "#", uuid[64] = "#";
        volume::UdevProperty both[] = {{"ID_FS_LABEL_ENC", label, sizeof label, 0},
                                       {"ID_FS_UUID", uuid, sizeof uuid, 0}};
        volume::udevProperties((samples + "/" + c.sample).c_str(), both, 2);
        CHECK(both[0].result == c.labelResult && std::strcmp(label, c.label) == 0, c.sample);
        CHECK(both[1].result == c.uuidResult && std::strcmp(uuid, c.uuid) == 0, c.sample);
    }
    const std::string early = "E:ID_FS_UUID=7B37-E44D\nE:NOISE=" + std::string(70000, 'x') + "\n";
    CHECK(ftruncate(bigFd, 0) == 0 && pwrite(bigFd, early.data(), early.size(), 0) ==
                                          static_cast<ssize_t>(early.size()),
          "temporary entry");
    {
        char label[256] = "#", uuid[64] = "#";
        volume::UdevProperty both[] = {{"ID_FS_LABEL_ENC", label, sizeof label, 0},
                                       {"ID_FS_UUID", uuid, sizeof uuid, 0}};
        volume::udevProperties(big, both, 2);
        CHECK(both[0].result == EOVERFLOW && label[0] == '\0' && both[1].result == EOVERFLOW &&
                  uuid[0] == '\0',
              "a line too long after one key, which a later line of it may replace");
    }
    close(bigFd);
    unlink(big);

    // sysfs's uevent files: the device's node, only ever below /dev.
    struct Node {
        const char *sample;
        int result;
        const char *name;
    } nodes[] = {
        {"uevent-loop", 0, "loop0"},
        {"uevent-partition", 0, "nvme0n1p2"},
        {"uevent-no-name", ENOENT, ""},
        {"uevent-above", EINVAL, ""},
        {"uevent-absolute", EINVAL, ""},
        {"uevent-climbs", EINVAL, ""},
        {"uevent-empty-part", EINVAL, ""},
        {"uevent-empty", EINVAL, ""},
        {"uevent-trailing-slash", EINVAL, ""},
        {"uevent-dot", EINVAL, ""},
        {"uevent-dot-part", EINVAL, ""},
        // A NUL ends the name a C string would see ("loop0"), not the line.
        {"uevent-nul", EINVAL, ""},
        {"missing", ENOENT, ""},
    };
    for (const Node &c : nodes) {
        char name[256] = "#";
        const int result = volume::ueventDeviceName((samples + "/" + c.sample).c_str(), name, sizeof name);
        CHECK(result == c.result, c.sample);
        CHECK(std::strcmp(name, c.name) == 0, c.sample);
    }
    char small[5] = "#";
    CHECK(volume::ueventDeviceName((samples + "/uevent-loop").c_str(), small, sizeof small) ==
                  ENAMETOOLONG && small[0] == '\0',
          "a name longer than its buffer");

    // A UUID's text as udev and blkid write it, and the serial it gives.
    struct Serial {
        const char *text;
        bool valid;
        std::uint32_t serial;
    } serials[] = {
        // FAT's and exFAT's volume serial: the number as written.
        {"7B37-E44D", true, 0x7B37E44D}, {"7b37-e44d", true, 0x7B37E44D},
        {"0000-0000", true, 0},          {"FFFF-FFFF", true, 0xFFFFFFFF},
        {"7B37E44D", true, 0x7B37E44D},  {"7B3-7E44D", true, 0x7B37E44D},
        // NTFS's 64-bit serial: its low 32 bits, as Windows shows it.
        {"0123456789ABCDEF", true, 0x89ABCDEF},
        // A 16-byte UUID, folded as ext4 folds it: 0x6f1c2a4e (little-endian
        // 4e 2a 1c 6f) xor 0x9a0e2b7d (7d 2b 0e 9a).
        // An ext4 volume made with it (mkfs.ext4 -U) has this as f_fsid's
        // first word: stat -f -c %i showed 330112f544d23792 on Linux 7.3.
        {"6f1c2a4e-8d3b-4c55-9a0e-2b7d1f0c9e11", true, 0x330112F5},
        {"6F1C2A4E8D3B4C559A0E2B7D1F0C9E11", true, 0x330112F5},
        {"00112233-4455-6677-8899-aabbccddeeff", true, 0x33221100u ^ 0xBBAA9988u},
        // ISO 9660's: its date and time, digits alone.
        {"2024-01-02-03-04-05-00", true, 0x03040500},
        {"7B37-E44", false, 0},          {"7B37-E44G", false, 0},
        {"", false, 0},                  {"-", false, 0},
        {"7B37 E44D", false, 0},         {"0x7B37E44D", false, 0},
        // Seventeen bytes: no UUID is that long.
        {"6f1c2a4e-8d3b-4c55-9a0e-2b7d1f0c9e11-00", false, 0},
    };
    for (const Serial &c : serials) {
        std::uint32_t serial = 1;
        const bool valid = volume::uuidSerial(c.text, serial);
        CHECK(valid == c.valid, c.text);
        CHECK(valid ? serial == c.serial : serial == 1, c.text);
    }
    // The kernel's bytes give what their text gives.
    const unsigned char uuid[16] = {0x6f, 0x1c, 0x2a, 0x4e, 0x8d, 0x3b, 0x4c, 0x55,
                                    0x9a, 0x0e, 0x2b, 0x7d, 0x1f, 0x0c, 0x9e, 0x11};
    CHECK(volume::foldUuid(uuid, 16) == 0x330112F5, "sixteen bytes");
    CHECK(volume::foldUuid(uuid, 8) == 0x8D3B4C55u, "eight bytes: the last four");
    CHECK(volume::foldUuid(uuid, 4) == 0x6F1C2A4Eu, "four bytes");

    // Where each kind's serial comes from: f_fsid where it is the volume's,
    // else the UUID, the FAT ID or the recorded serial; by name, and by the
    // magic number where that alone names the kind.
    using volume::SerialSource;
    struct Source {
        const char *type;
        std::uint32_t magic; // 0: the name is the kernel's own
        SerialSource source;
    } sources[] = {
        {"ext4", 0, SerialSource::fsid},         {"btrfs", 0, SerialSource::fsid},
        {"ntfs3", 0, SerialSource::fsid},        {"tmpfs", 0, SerialSource::fsid},
        {"jfs", 0, SerialSource::fsid},          {"vfat", 0, SerialSource::fatVolumeId},
        {"exfat", 0, SerialSource::recordedUuid}, {"xfs", 0, SerialSource::uuid},
        {"f2fs", 0, SerialSource::uuid},         {"udf", 0, SerialSource::uuid},
        {"iso9660", 0, SerialSource::uuid},      {"squashfs", 0, SerialSource::uuid},
        {"nilfs2", 0, SerialSource::uuid},       {"hfsplus", 0, SerialSource::uuid},
        {"erofs", 0, SerialSource::uuid},        {"minix", 0, SerialSource::uuid},
        {"fuseblk", 0, SerialSource::recordedUuid}, {"fuseblk.ntfs-3g", 0, SerialSource::recordedUuid},
        {"fuse", 0, SerialSource::recordedUuid}, {"fuse.sshfs", 0, SerialSource::recordedUuid},
        {"fuseblkx", 0, SerialSource::fsid},     {".fuseblk", 0, SerialSource::fsid},
        {"nfs", 0, SerialSource::nfsVolume},     {"nfs4", 0, SerialSource::nfsVolume},
        {"xfs", 0x58465342, SerialSource::uuid}, {"minix", 0x138F, SerialSource::uuid},
        {"ext2/ext3/ext4", 0xEF53, SerialSource::fsid},
        {"msdos/vfat", 0x4d44, SerialSource::fatVolumeId},
        // fuseblk shares fuse's magic, and the magic still names only fuse.
        {"fuse", 0x65735546, SerialSource::recordedUuid},
        {"0x00000000", 0x00000000, SerialSource::fsid},
    };
    for (const Source &c : sources) {
        volume::FsTraits traits = volume::traitsNamed(c.type);
        char names[64] = "";
        if (c.magic || c.type[0] == '0')
            CHECK(volume::magicKind(c.magic, names, sizeof names, traits) == 0 && std::strcmp(names, c.type) == 0,
                  c.type);
        CHECK(traits.serial == c.source, c.type);
    }

    // The ladder, its kernel rungs stood in for: each rung asked only where
    // the kind's serial is there, the first that answers taken, and 0, never
    // f_fsid (the device's number), where none does.
    struct UuidArgument {
        __u8 length;
        __u8 bytes[16];
    };
    const unsigned long uuidRequest = _IOR(0x15, 0, UuidArgument);
    const std::string uuid16 = std::string("\x10", 1) + std::string(reinterpret_cast<const char *>(uuid), 16);
    const std::string uuid8 = std::string("\x08", 1) + std::string(reinterpret_cast<const char *>(uuid), 8) +
                              std::string(8, '\xEE');
    const __u32 fatId = 0x7B37E44D; // a __u32 of the machine's byte order
    const std::string volumeId(reinterpret_cast<const char *>(&fatId), sizeof fatId);
    struct Ladder {
        const char *name;
        SerialSource source;
        int uuidRefusal;
        std::string uuidBytes;
        int fatRefusal;
        const char *udevUuid; // null: no record
        std::uint32_t serial;
        int uuidCalls, fatCalls;
    } ladders[] = {
        {"f_fsid, nothing asked", SerialSource::fsid, 0, uuid16, 0, "7B37-E44D", 0xF51D, 0, 0},
        {"the kernel's 16 bytes", SerialSource::uuid, 0, uuid16, 0, "7B37-E44D", 0x330112F5, 1, 0},
        {"the kernel's 8 bytes", SerialSource::uuid, 0, uuid8, 0, nullptr, 0x8D3B4C55, 1, 0},
        {"the kernel's empty answer, udev's", SerialSource::uuid, 0, std::string(17, '\0'), 0, "7B37-E44D",
         0x7B37E44D, 1, 0},
        {"the ioctl refused, udev's", SerialSource::uuid, ENOTTY, "", 0, "7B37-E44D", 0x7B37E44D, 1, 0},
        {"the ioctl refused, no record: 0", SerialSource::uuid, ENOSYS, "", 0, nullptr, 0, 1, 0},
        {"the ioctl refused, a record that is no UUID: 0", SerialSource::uuid, ENOTTY, "", 0, "none", 0, 1, 0},
        {"recorded alone: the kernel not asked", SerialSource::recordedUuid, 0, uuid16, 0,
         "0123456789ABCDEF", 0x89ABCDEF, 0, 0},
        {"recorded alone, no record: 0", SerialSource::recordedUuid, 0, uuid16, 0, nullptr, 0, 0, 0},
        {"the FAT volume ID", SerialSource::fatVolumeId, 0, uuid16, 0, "1234-ABCD", 0x7B37E44D, 0, 1},
        {"the FAT ioctl refused, udev's", SerialSource::fatVolumeId, 0, uuid16, ENOTTY, "1234-ABCD", 0x1234ABCD,
         0, 1},
        {"the FAT ioctl refused, no record: 0", SerialSource::fatVolumeId, 0, uuid16, ENOTTY, nullptr, 0, 0, 1},
    };
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    CHECK(fd >= 0, "open .");
    for (const Ladder &c : ladders) {
        std::vector<GivenIoctl> given = {{uuidRequest, c.uuidRefusal, c.uuidBytes, 0},
                                         {FAT_IOCTL_GET_VOLUME_ID, c.fatRefusal, volumeId, 0}};
        // A record already read: udev's as the case has it, no superblock.
        volume::DeviceRecord record;
        volume::startRecord(record, false, 0, 0);
        record.udevRead = record.probed = true;
        record.udevLabel = record.superLabel = record.superUuid = {ENOENT, ""};
        record.udevUuid = {c.udevUuid ? 0 : ENOENT, ""};
        if (c.udevUuid)
            std::snprintf(record.udevUuid.text, sizeof record.udevUuid.text, "%s", c.udevUuid);
        givenIoctls = &given;
        const std::uint32_t serial = volume::volumeSerial(fd, c.source, 0xF51D, record);
        givenIoctls = nullptr;
        CHECK(serial == c.serial, c.name);
        CHECK(given[0].calls == c.uuidCalls && given[1].calls == c.fatCalls, c.name);
    }
    close(fd);
}

// ZFS's row, and the packed nvlists its driver answers in. The list was
// packed by ZFS's own libnvpair (2.3.9, nvlist_pack, native encoding, on
// amd64): {compression: {value: 2, source: "vrpool/x"}, children: [{n: 7},
// {m: 9}], name: "abc"}.
void zfsLists()
{
    const volume::FsTraits zfs = volume::traitsNamed("zfs", 0x2FC12FC1);
    CHECK(zfs.labelIsSource && (zfs.questions & volume::askZfsProperties) && zfs.serial == volume::SerialSource::fsid &&
              zfs.caseSensitive && zfs.casePreserved,
          "zfs's row");
    CHECK((zfs.abilities & (volume::sparseFiles | volume::hardLinks | volume::posixUnlinkRename)) ==
              (volume::sparseFiles | volume::hardLinks | volume::posixUnlinkRename),
          "zfs keeps holes, hard links and open files unlinked");
    CHECK(!volume::traitsNamed("ext4").labelIsSource, "ext4's label is its own");

    std::FILE *file = std::fopen((samples + "/../zfs/nvlist-native.bin").c_str(), "rb");
    CHECK(file != nullptr, "the packed list");
    if (!file)
        return;
    std::vector<unsigned char> packed(4096);
    packed.resize(std::fread(packed.data(), 1, packed.size(), file));
    std::fclose(file);
    CHECK(packed.size() == 348, "the packed list's size");
    // In another byte order than this machine's, the list is no answer.
    const char *first[] = {"compression", "value"};
    volume::NvValue any;
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
        CHECK(volume::nvlistFind(packed.data(), packed.size(), first, 2, any) == EINVAL,
              "a little-endian list on a big-endian machine");
        return;
    }
    struct Case {
        const char *name;
        std::vector<const char *> path;
        int result;
        std::uint32_t type;
        std::uint64_t number;
    } cases[] = {
        {"a number in a nested list", {"compression", "value"}, 0, 8, 2},
        {"a string in a nested list", {"compression", "source"}, 0, 9, 0},
        {"a nested list", {"compression"}, 0, 19, 0},
        {"after an array of lists", {"name"}, 0, 9, 0},
        {"an array's lists are not the list's", {"n"}, ENOENT, 0, 0},
        {"a pair of a nested list is not the list's", {"value"}, ENOENT, 0, 0},
        {"not there", {"checksum", "value"}, ENOENT, 0, 0},
        {"into a value that is no list", {"name", "x"}, ENOENT, 0, 0},
    };
    for (const Case &c : cases) {
        volume::NvValue value = {};
        const int result = volume::nvlistFind(packed.data(), packed.size(), c.path.data(), c.path.size(), value);
        CHECK(result == c.result && (result != 0 || (value.type == c.type && value.number == c.number)), c.name);
    }
    // Cut anywhere before the pair sought ends (at 344, the list's end
    // marker after it), it is no list; nor in another byte order or
    // encoding (XDR is 1).
    const char *name[] = {"name"};
    volume::NvValue value;
    bool cutRefused = true;
    for (std::size_t size = 0; size < 344; ++size)
        cutRefused = cutRefused && volume::nvlistFind(packed.data(), size, name, 1, value) != 0;
    CHECK(cutRefused, "a list cut short");
    std::vector<unsigned char> other = packed;
    other[1] = 0;
    CHECK(volume::nvlistFind(other.data(), other.size(), name, 1, value) == EINVAL, "big-endian");
    other = packed;
    other[0] = 1;
    CHECK(volume::nvlistFind(other.data(), other.size(), name, 1, value) == EINVAL, "XDR");
    // A pair whose size runs past the bytes.
    other = packed;
    other[12] = 0xF0;
    other[13] = 0x7F;
    CHECK(volume::nvlistFind(other.data(), other.size(), name, 1, value) == EINVAL, "a pair past the end");
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s GROUP SAMPLE-DIR\n", argv[0]);
        return 2;
    }
    samples = argv[2];
    const std::string group = argv[1];
    if (group == "tables") {
        text();
        statmountReplies();
        superOptions();
        kernelReleases();
        utf8();
        shareLabels();
        flags();
        componentLengths();
        magics();
        typesAndMagics();
        errors();
        nfsVolumes();
        zfsLists();
    } else if (group == "mountinfo") {
        mountinfo();
        shareTags();
    } else if (group == "udev") {
        udev();
    } else if (group == "contract") {
        contract();
        caseLookups();
        failures_on_real_paths();
    } else if (group == "statmount") {
        askStatmount();
    } else {
        std::fprintf(stderr, "unknown group %s\n", argv[1]);
        return 2;
    }
    return failures ? 1 : 0;
}
