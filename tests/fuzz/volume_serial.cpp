// A volume's UUID as udev and blkid write it, into a serial: held against a
// plain reading of the same text, from an exactly sized copy.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fs_serial.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    std::uint32_t serial = 0x5EED;
    const bool ours = volume::uuidSerial(copy.data(), serial);

    std::string digits;
    bool plain = true;
    for (char c : text) {
        if (c == '-')
            continue;
        plain = plain && std::isxdigit(static_cast<unsigned char>(c));
        digits += c;
    }
    plain = plain && !digits.empty() && digits.size() % 2 == 0 && digits.size() <= 32;
    FUZZ_CHECK(ours == plain, "a UUID judged unlike its plain form");
    std::uint32_t value = 0x5EED;
    if (plain && digits.size() == 32) {
        // Little-endian words 0 and 2: each word's bytes in reverse.
        auto word = [&](std::size_t at) {
            std::string le;
            for (int b = 3; b >= 0; --b)
                le += digits.substr(at + 2 * b, 2);
            return static_cast<std::uint32_t>(std::stoul(le, nullptr, 16));
        };
        value = word(0) ^ word(16);
    } else if (plain) {
        value = static_cast<std::uint32_t>(std::stoull(digits.substr(digits.size() > 8 ? digits.size() - 8 : 0), nullptr, 16));
    }
    FUZZ_CHECK(serial == value, "a serial's value, or a value changed on refusal");
    return 0;
}
