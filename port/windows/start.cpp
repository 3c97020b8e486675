// Start-up on Windows, before the runtime calls the entry: standard output
// keeps the whole report and hands it to the system in one write at exit.
// The runtime leaves a console's stdout unbuffered, so without this the
// report reached a console in a write per piece (34 for a typical one, a
// digit each), and another writer's output could land inside a line. Files
// and pipes are fully buffered already; the bytes are the same either way.
// No locale, code page or mode is set.
#include <cstdio>

namespace {

// The report is at most 681 characters, each one byte in the runtime's
// default locale, before its line ends become CR LF.
char streamBuffer[4096];

struct WholeReport {
    WholeReport() { std::setvbuf(stdout, streamBuffer, _IOFBF, sizeof streamBuffer); }
};

// The runtime flushes it at exit.
const WholeReport wholeReport;

} // namespace
