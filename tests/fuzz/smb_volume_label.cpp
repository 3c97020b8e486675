// A share's label from its server's FileFsVolumeInformation reply: refused
// exactly where the reply is shorter than its fixed part or its label; else
// always UTF-8 that fits, the label as glibc's iconv converts its UTF-16LE
// wherever iconv takes it whole, and in less room a prefix of that cut at a
// whole character.
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include <iconv.h>

#include "fuzz_input.h"
#include "smb_share.h"

namespace {

// The label's units up to the first NUL unit, as iconv converts them; false
// where it refuses any (a lone surrogate).
bool iconvLabel(const unsigned char *units, std::size_t bytes, std::string &out)
{
    std::size_t length = 0;
    while (length + 1 < bytes && (units[length] || units[length + 1]))
        length += 2;
    static iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1), "iconv from UTF-16LE");
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(reinterpret_cast<const char *>(units), length);
    char room[4 * 512 + 4];
    char *from = &in[0], *to = room;
    std::size_t left = in.size(), space = sizeof room;
    if (iconv(cd, &from, &left, &to, &space) == static_cast<std::size_t>(-1) || left != 0)
        return false;
    out.assign(room, to);
    return true;
}

bool validUtf8(const char *text)
{
    std::mbstate_t state{};
    for (std::size_t left = std::strlen(text); left > 0;) {
        wchar_t wide;
        const std::size_t used = std::mbrtowc(&wide, text, left, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0)
            return false;
        text += used;
        left -= used;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool utf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    FUZZ_CHECK(utf8Locale, "the C.UTF-8 locale");
    char label[257];
    const bool parsed = volume::volumeInfoLabel(data, size, label, sizeof label);
    std::uint32_t bytes = 0;
    if (size >= 16)
        bytes = data[12] | data[13] << 8 | data[14] << 16 | static_cast<std::uint32_t>(data[15]) << 24;
    FUZZ_CHECK(parsed == (size >= 18 && bytes <= size - 18), "refused exactly where the reply is short");
    FUZZ_CHECK(std::strlen(label) < sizeof label && validUtf8(label), "UTF-8 that fits");
    if (!parsed) {
        FUZZ_CHECK(label[0] == '\0', "empty where refused");
        return 0;
    }
    std::string expected;
    if (iconvLabel(data + 18, bytes, expected) && expected.size() < sizeof label)
        FUZZ_CHECK(expected == label, "the label as iconv converts it");
    // In less room, a prefix cut at a whole character: the next one would not fit.
    const std::size_t small = 4 + (size > 18 ? data[18] % 13 : 0);
    char cut[17];
    FUZZ_CHECK(volume::volumeInfoLabel(data, size, cut, small), "the same reply in less room");
    const std::size_t n = std::strlen(cut);
    FUZZ_CHECK(n < small && std::strncmp(cut, label, n) == 0, "a prefix that fits");
    if (label[n]) {
        std::size_t next = 1;
        while (label[n + next] && (static_cast<unsigned char>(label[n + next]) & 0xC0) == 0x80)
            ++next;
        FUZZ_CHECK(n + next >= small, "cut at a whole character, not before one that fits");
    }
    return 0;
}
