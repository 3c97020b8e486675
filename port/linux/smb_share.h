// What an SMB client mount (cifs, smb3) can ask its server of the share:
// the volume's label and the server's word of what its file system can do.
#ifndef VOLREPORT_SMB_SHARE_H
#define VOLREPORT_SMB_SHARE_H

#include <cstddef>
#include <cstdint>

namespace volume {

struct ShareAnswers {
    bool haveLabel;
    char label[256 + 1];     // UTF-8
    std::uint32_t abilities; // Ability bits the server's attributes claim
};

// The share of the open directory fd, asked of its server: the volume's
// information (its label) and its attribute information, each a query the
// client passes through as it stands (CIFS_QUERY_INFO), which any user may
// ask. A query refused leaves its half unanswered. Asked before the
// directory is read: once read, the client asks for its path as a file's.
void queryShare(int fd, ShareAnswers &answers);

// The label in a FileFsVolumeInformation reply of length bytes, UTF-16LE,
// into label (capacity bytes, at least 4) as UTF-8, cut at a whole character
// where it would not fit; a unit no pair completes becomes U+FFFD. False
// where the reply is shorter than its fixed part or its label.
bool volumeInfoLabel(const unsigned char *reply, std::size_t length, char *label, std::size_t capacity);

// The Ability bits of a FileFsAttributeInformation word that the program
// takes from the server: sparse files and hard links, which a client can
// make only where the server does.
std::uint32_t attributeAbilities(std::uint32_t attributes);

} // namespace volume

#endif
