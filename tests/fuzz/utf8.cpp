// The UTF-8 decoder: at most a character a byte, each a Unicode scalar value
// or U+FFFD, and never a control character; well-formed text as the C
// library decodes it, its control characters as U+FFFD; and one U+FFFD for
// each maximal subpart of an ill-formed sequence, by the Unicode standard's
// table of well-formed byte sequences.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "volume_info.h"

namespace {

// The well-formed byte sequences, byte by byte (the standard's Table 3-7).
struct Range {
    unsigned char low, high;
};
const std::vector<std::vector<Range>> wellFormed = {
    {{0x00, 0x7F}},
    {{0xC2, 0xDF}, {0x80, 0xBF}},
    {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
    {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
    {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
};

// What a name shows for a character: U+FFFD for a control character.
wchar_t shown(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) ? 0xFFFD : c;
}

// The characters of text: at each byte, a whole well-formed sequence is one
// character; else the longest start of one (at least a byte) is one U+FFFD.
std::vector<wchar_t> reference(const std::string &text, bool &allWellFormed)
{
    std::vector<wchar_t> out;
    allWellFormed = true;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t longest = 0;
        bool whole = false;
        for (const std::vector<Range> &row : wellFormed) {
            std::size_t n = 0;
            while (n < row.size() && at + n < text.size() &&
                   static_cast<unsigned char>(text[at + n]) >= row[n].low &&
                   static_cast<unsigned char>(text[at + n]) <= row[n].high)
                ++n;
            if (n > longest || (n == longest && n == row.size())) {
                longest = n;
                whole = n == row.size();
            }
        }
        if (!whole) {
            out.push_back(0xFFFD);
            allWellFormed = false;
            at += longest ? longest : 1;
            continue;
        }
        std::uint32_t c = static_cast<unsigned char>(text[at]);
        if (longest > 1)
            c &= 0x7F >> longest;
        for (std::size_t i = 1; i < longest; ++i)
            c = c << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        out.push_back(shown(static_cast<wchar_t>(c)));
        at += longest;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool utf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    FUZZ_CHECK(utf8Locale, "the C.UTF-8 locale");
    const char *bytes = reinterpret_cast<const char *>(data);
    const std::string text(bytes, strnlen(bytes, size));
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');

    // Room for a character a byte and the zero: always enough.
    std::vector<wchar_t> out(text.size() + 1);
    const long length = volume::decodeUtf8(copy.data(), out.data(), out.size());
    FUZZ_CHECK(length >= 0 && static_cast<std::size_t>(length) <= text.size(), "a character a byte at most");
    FUZZ_CHECK(out[length] == L'\0', "the zero after the characters");
    for (long i = 0; i < length; ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(out[i]);
        FUZZ_CHECK(c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF), "a scalar value");
        FUZZ_CHECK(c >= 0x20 && (c < 0x7F || c > 0x9F), "no control character");
    }
    bool allWellFormed;
    const std::vector<wchar_t> expected = reference(text, allWellFormed);
    FUZZ_CHECK(std::vector<wchar_t>(out.begin(), out.begin() + length) == expected,
               "one U+FFFD for each maximal subpart, the rest decoded");

    // Well-formed text as the C library decodes it.
    if (allWellFormed) {
        std::mbstate_t state{};
        std::size_t at = 0;
        for (wchar_t c : expected) {
            wchar_t wide;
            const std::size_t used = std::mbrtowc(&wide, copy.data() + at, text.size() - at, &state);
            FUZZ_CHECK(used != static_cast<std::size_t>(-1) && used != static_cast<std::size_t>(-2) &&
                           used != 0 && shown(wide) == c,
                       "well-formed text unlike mbrtowc's reading");
            at += used;
        }
        FUZZ_CHECK(at == text.size(), "mbrtowc read the whole text");
    }

    // Exactly the room it needs, and one less: refused, nothing written past it.
    std::vector<wchar_t> exact(static_cast<std::size_t>(length) + 1);
    FUZZ_CHECK(volume::decodeUtf8(copy.data(), exact.data(), exact.size()) == length, "an exact fit");
    std::vector<wchar_t> short1(static_cast<std::size_t>(length));
    FUZZ_CHECK(volume::decodeUtf8(copy.data(), short1.data(), short1.size()) == -1, "one short");
    return 0;
}
