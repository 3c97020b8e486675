// exFAT's serial as udev and blkid write it: "XXXX-XXXX" in hexadecimal, and
// nothing else, read from an exactly sized copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs_serial.h"
#include "fuzz_input.h"

// Hands each fuzz input, up to its first NUL, to the serial parser and compares its verdict and
// its value with a second, simpler reading that serves as the reference.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    std::uint32_t serial = 0x5EED;
    const bool ours = volume::parseVolumeSerial(copy.data(), serial);

    bool plain = text.size() == 9 && text[4] == '-';
    // strchr would also find the string's closing NUL, but text was cut at its first one, so no
    // zero byte reaches this test and passes for a digit.
    for (std::size_t i = 0; plain && i < text.size(); ++i)
        plain = i == 4 || std::strchr("0123456789abcdefABCDEF", text[i]) != nullptr;
    FUZZ_CHECK(ours == plain, "a serial judged unlike its plain form");
    const std::uint32_t value =
        plain ? static_cast<std::uint32_t>(std::strtoul((text.substr(0, 4) + text.substr(5)).c_str(), nullptr, 16))
              : 0x5EED;
    FUZZ_CHECK(serial == value, "a serial's value, or a value changed on refusal");
    return 0;
}
