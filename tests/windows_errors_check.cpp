// Our Windows error codes held to the toolchain's own <winerror.h>, an
// independent writing of the same documented numbers: compiled, not run.
#include <winerror.h>

#include "windows_errors.h"

namespace codes = volume::windows_errors;

#define SAME(ours, theirs) static_assert(codes::ours == static_cast<unsigned long>(theirs), #theirs)

SAME(pathNotFound, ERROR_PATH_NOT_FOUND);
SAME(tooManyOpenFiles, ERROR_TOO_MANY_OPEN_FILES);
SAME(accessDenied, ERROR_ACCESS_DENIED);
SAME(notEnoughMemory, ERROR_NOT_ENOUGH_MEMORY);
SAME(notReady, ERROR_NOT_READY);
SAME(genFailure, ERROR_GEN_FAILURE);
SAME(notSupported, ERROR_NOT_SUPPORTED);
SAME(unexpectedNetError, ERROR_UNEXP_NET_ERR);
SAME(netNameDeleted, ERROR_NETNAME_DELETED);
SAME(semTimeout, ERROR_SEM_TIMEOUT);
SAME(filenameExcedRange, ERROR_FILENAME_EXCED_RANGE);
SAME(moreData, ERROR_MORE_DATA);
SAME(ioDevice, ERROR_IO_DEVICE);
SAME(connectionRefused, ERROR_CONNECTION_REFUSED);
SAME(networkUnreachable, ERROR_NETWORK_UNREACHABLE);
SAME(hostUnreachable, ERROR_HOST_UNREACHABLE);
SAME(connectionAborted, ERROR_CONNECTION_ABORTED);
SAME(hostDown, ERROR_HOST_DOWN);
SAME(cantResolveFilename, ERROR_CANT_RESOLVE_FILENAME);
