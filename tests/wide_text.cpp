// Writes the UTF-8 text on its standard input as the report writes a name:
// as wide characters (UTF-16 where wchar_t has 16 bits) through
// wprintf("%ls"), with no locale set. The tests expect of a name beyond ASCII
// what this prints, so that the C runtime's own rules hold, not one of theirs.
// It is built and linked as the programs are, so it has their runtime.
//   printf '%s' TEXT | wide-text
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

[[noreturn]] void refuse(const char *why)
{
    std::fprintf(stderr, "wide-text: %s\n", why);
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace

int main()
{
    static unsigned char bytes[8192];
    static wchar_t text[8192];
    const std::size_t length = std::fread(bytes, 1, sizeof bytes, stdin);
    if (length == sizeof bytes)
        refuse("text too long");
    std::size_t count = 0;
    for (std::size_t i = 0; i < length;) {
        const unsigned lead = bytes[i];
        const int extra = lead < 0x80 ? 0
                          : (lead & 0xE0) == 0xC0 ? 1
                          : (lead & 0xF0) == 0xE0 ? 2
                          : (lead & 0xF8) == 0xF0 ? 3
                                                  : -1;
        if (extra < 0 || length - i <= static_cast<std::size_t>(extra))
            refuse("not UTF-8");
        unsigned long codePoint = lead & (0x7Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                refuse("not UTF-8");
            codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
        }
        static const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < least[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            refuse("not UTF-8");
        if (sizeof(wchar_t) == 2 && codePoint > 0xFFFF) {
            text[count++] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            text[count++] = static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            text[count++] = static_cast<wchar_t>(codePoint);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    text[count] = L'\0';
    // As in the report, what the runtime cannot write is its own affair.
    std::wprintf(L"%ls", text);
    return 0;
}
