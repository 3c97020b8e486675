// The share's answers, from the SMB client's pass-through query.
#include "smb_share.h"

#include <cstring>

#include <sys/ioctl.h>

#include "fs_kinds.h"
#include "kernel_release.h"

namespace volume {
namespace {

// The client's query as its ioctl takes it (fs/smb/client's cifs_ioctl.h):
// the most bytes wanted back, and on return those given, are the "input"
// length; what is sent with the query, the "output" one.
struct QueryHeader {
    std::uint32_t infoType;
    std::uint32_t infoClass;
    std::uint32_t additionalInformation;
    std::uint32_t flags; // 0: a query of information
    std::uint32_t replyLength;
    std::uint32_t sentLength;
};
static_assert(sizeof(QueryHeader) == 24, "the kernel's packed layout");
const unsigned long smbQueryInfo = _IOWR(0xCF, 7, QueryHeader);

const std::uint32_t fileSystemInfo = 2; // SMB2_O_INFO_FILESYSTEM
const std::uint32_t volumeInformation = 1;
const std::uint32_t attributeInformation = 5;
const std::uint32_t supportsSparseFiles = 0x40;
const std::uint32_t supportsHardLinks = 0x400000;

// Room for a label of some 250 UTF-16 units after the reply's 18 bytes.
struct Query {
    QueryHeader header;
    unsigned char reply[512];
};

// The reply's length, or -1 where the query was refused.
long query(int fd, std::uint32_t infoClass, Query &q)
{
    std::memset(&q, 0, sizeof q);
    q.header.infoType = fileSystemInfo;
    q.header.infoClass = infoClass;
    q.header.replyLength = sizeof q.reply;
    if (ioctl(fd, smbQueryInfo, &q) != 0 || q.header.replyLength > sizeof q.reply)
        return -1;
    return q.header.replyLength;
}

std::uint32_t little32(const unsigned char *bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

bool volumeInfoLabel(const unsigned char *reply, std::size_t length, char *label, std::size_t capacity)
{
    // Creation time (8), serial (4), the label's length in bytes (4), two
    // bytes of flags, then the label.
    const std::size_t fixed = 18;
    label[0] = '\0';
    if (length < fixed)
        return false;
    const std::uint32_t bytes = little32(reply + 12);
    if (bytes > length - fixed)
        return false;
    const unsigned char *units = reply + fixed;
    const std::size_t count = bytes / 2;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t c = units[2 * i] | units[2 * i + 1] << 8;
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = units[2 * i + 2] | units[2 * i + 3] << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        unsigned char out[4];
        std::size_t n;
        if (c < 0x80) {
            out[0] = static_cast<unsigned char>(c);
            n = 1;
        } else if (c < 0x800) {
            out[0] = static_cast<unsigned char>(0xC0 | c >> 6);
            out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            out[0] = static_cast<unsigned char>(0xE0 | c >> 12);
            out[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            out[0] = static_cast<unsigned char>(0xF0 | c >> 18);
            out[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
            out[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            n = 4;
        }
        if (used + n >= capacity)
            break;
        std::memcpy(label + used, out, n);
        used += n;
    }
    label[used] = '\0';
    return true;
}

std::uint32_t attributeAbilities(std::uint32_t attributes)
{
    std::uint32_t abilities = 0;
    if (attributes & supportsSparseFiles)
        abilities |= sparseFiles;
    if (attributes & supportsHardLinks)
        abilities |= hardLinks;
    return abilities;
}

void queryShare(int fd, ShareAnswers &answers)
{
    // Static, as the one thread's: off a small stack.
    static Query q;
    answers.haveLabel = false;
    answers.label[0] = '\0';
    answers.abilities = 0;
    long length = query(fd, volumeInformation, q);
    if (length >= 0)
        answers.haveLabel =
            volumeInfoLabel(q.reply, static_cast<std::size_t>(length), answers.label, sizeof answers.label);
    // The attributes (4 bytes), the longest component, the name's length.
    length = query(fd, attributeInformation, q);
    if (length >= 4)
        answers.abilities = attributeAbilities(little32(q.reply));
    if (!smbClientKeepsHoles(runningKernel()))
        answers.abilities &= ~static_cast<std::uint32_t>(sparseFiles);
}

} // namespace volume
