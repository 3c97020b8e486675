// The type name of a mount as a mountinfo table (proc(5)) gives it.
#ifndef VOLREPORT_MOUNTINFO_H
#define VOLREPORT_MOUNTINFO_H

#include <cstddef>

namespace volume {

// Those of a file system's own mount options that some question reads
// ("nodatasum,dax=always"), as far as they could be had, escaped as the
// kernel writes them (a comma in a value as \054). The rest are not kept: one
// may be as long as a path (btrfs's subvol=, ext4's usrjquota=).
// With them, the mount's source, unescaped, where it was asked for and fits
// (a ZFS dataset's name, at most 255 bytes).
struct SuperOptions {
    char text[256];
    bool known;
    char source[256 + 1];
    bool sourceKnown;
};

// Keeps into options those of the comma-separated options all that a
// question reads, known where they fit: 0 or ENAMETOOLONG.
int keepOptions(const char *all, SuperOptions &options);

// The type name from the mountinfo table at path: the mount with this id, or
// where the id is not known (0), the last mount whose device is major:minor;
// and where options is not null, that mount's super options (known where
// they fit) and its source (known where it fits). 0 or an errno (ENODEV when no mount matches; EOVERFLOW when none
// does and a line too long for the reader was passed over).
int mountinfoType(const char *path, unsigned long long mountId, unsigned major, unsigned minor,
                  char *type, std::size_t capacity, SuperOptions *options = nullptr);

// Whether the comma-separated options hold this one, whole (a value's
// escaped commas separate nothing); hasOptionKey, one that is this key with
// a value ("compress_algorithm=lz4").
bool hasOption(const char *options, const char *option);
bool hasOptionKey(const char *options, const char *key);

} // namespace volume

#endif
