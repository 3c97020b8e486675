// The Windows error codes the Linux layer gives, by the numbers Windows'
// documentation lists (System Error Codes). Plain numbers, so that a build
// for Windows can hold each to the toolchain's own <winerror.h>.
#ifndef VOLREPORT_WINDOWS_ERRORS_H
#define VOLREPORT_WINDOWS_ERRORS_H

#include <cstdint>

namespace volume {
namespace windows_errors {

constexpr std::uint32_t pathNotFound = 3;            // ERROR_PATH_NOT_FOUND
constexpr std::uint32_t tooManyOpenFiles = 4;        // ERROR_TOO_MANY_OPEN_FILES
constexpr std::uint32_t accessDenied = 5;            // ERROR_ACCESS_DENIED
constexpr std::uint32_t notEnoughMemory = 8;         // ERROR_NOT_ENOUGH_MEMORY
constexpr std::uint32_t notReady = 21;               // ERROR_NOT_READY
constexpr std::uint32_t genFailure = 31;             // ERROR_GEN_FAILURE
constexpr std::uint32_t notSupported = 50;           // ERROR_NOT_SUPPORTED
constexpr std::uint32_t unexpectedNetError = 59;     // ERROR_UNEXP_NET_ERR
constexpr std::uint32_t netNameDeleted = 64;         // ERROR_NETNAME_DELETED
constexpr std::uint32_t semTimeout = 121;            // ERROR_SEM_TIMEOUT
constexpr std::uint32_t filenameExcedRange = 206;    // ERROR_FILENAME_EXCED_RANGE
constexpr std::uint32_t moreData = 234;              // ERROR_MORE_DATA
constexpr std::uint32_t ioDevice = 1117;             // ERROR_IO_DEVICE
constexpr std::uint32_t connectionRefused = 1225;    // ERROR_CONNECTION_REFUSED
constexpr std::uint32_t networkUnreachable = 1231;   // ERROR_NETWORK_UNREACHABLE
constexpr std::uint32_t hostUnreachable = 1232;      // ERROR_HOST_UNREACHABLE
constexpr std::uint32_t connectionAborted = 1236;    // ERROR_CONNECTION_ABORTED
constexpr std::uint32_t hostDown = 1256;             // ERROR_HOST_DOWN
constexpr std::uint32_t cantResolveFilename = 1921;  // ERROR_CANT_RESOLVE_FILENAME

} // namespace windows_errors
} // namespace volume

#endif
