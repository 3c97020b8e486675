// The NFS client's list of its volumes. Each server gives the fsid of an
// export in its own way (knfsd from the exported volume's UUID, or the
// export's fsid= option), but always the same one for the same export, and
// another for another volume: what a serial must be. f_fsid is 0 on NFS, and
// the filehandle is opaque to a client.
#include "nfs_volume.h"

#include "text.h"

namespace volume {

const char nfsVolumesPath[] = "/proc/fs/nfsfs/volumes";

namespace {

// Moves text past one field and the spaces after it; false where there is
// no field.
bool skipField(const char *&text)
{
    const char *start = text;
    while (*text && *text != ' ')
        ++text;
    const bool had = text != start;
    while (*text == ' ')
        ++text;
    return had;
}

// One to 16 hexadecimal digits, text moved past them.
bool readHex(const char *&text, std::uint64_t &value)
{
    value = 0;
    int digits = 0;
    for (int digit; (digit = hexDigit(*text)) >= 0; ++text, ++digits) {
        if (digits == 16)
            return false;
        value = value << 4 | static_cast<unsigned>(digit);
    }
    return digits > 0;
}

// A decimal number as the kernel writes one (%u: no leading zero), ending
// at stop.
bool readNumber(const char *&text, char stop, unsigned long long &value)
{
    return !(text[0] == '0' && text[1] >= '0' && text[1] <= '9') && readDecimal(text, stop, value);
}

struct Wanted {
    unsigned major, minor;
    std::uint32_t serial;
    bool found;
};

bool take(char *line, std::size_t, void *context)
{
    Wanted &wanted = *static_cast<Wanted *>(context);
    wanted.found = nfsVolumeLine(line, wanted.major, wanted.minor, wanted.serial);
    return wanted.found;
}

} // namespace

bool nfsVolumeLine(const char *line, unsigned major, unsigned minor, std::uint32_t &serial)
{
    const char *text = line;
    unsigned long long number;
    // The protocol's version, "v" and its number.
    if (*text++ != 'v' || !readDecimal(text, ' ', number))
        return false;
    while (*text == ' ')
        ++text;
    // The server's address and port, in hexadecimal.
    if (!skipField(text) || !skipField(text))
        return false;
    unsigned long long deviceMajor, deviceMinor;
    if (!readNumber(text, ':', deviceMajor) || !readNumber(++text, ' ', deviceMinor) ||
        deviceMajor != major || deviceMinor != minor)
        return false;
    while (*text == ' ')
        ++text;
    std::uint64_t fsidMajor, fsidMinor;
    if (!readHex(text, fsidMajor) || *text++ != ':' || !readHex(text, fsidMinor) || (*text && *text != ' '))
        return false;
    const std::uint64_t folded = fsidMajor ^ fsidMinor;
    serial = static_cast<std::uint32_t>(folded ^ folded >> 32);
    return true;
}

int nfsVolumeSerial(const char *path, unsigned major, unsigned minor, std::uint32_t &serial, bool &found)
{
    Wanted wanted = {major, minor, 0, false};
    const int err = readLines(path, take, &wanted, LongLines::skip);
    serial = wanted.found ? wanted.serial : 0;
    found = wanted.found;
    if (err == EOVERFLOW || recordMissing(err))
        return 0;
    return found ? 0 : err;
}

} // namespace volume
