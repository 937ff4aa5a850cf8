// Why a device node refused to open for the user (Linux): the group that owns it, whether
// the user is in that group, and whether the node's rights are handed to the user at the
// machine's active seat (systemd-logind and udev's "uaccess" tag, carried out as an entry
// for that user in the node's access ACL).
#pragma once

#include "platform/platform_services.h"
#include "platform/posix/posix_roots.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace huzo {

struct NodeAccessFacts {
    unsigned Mode = 0;           // st_mode's permission bits
    gid_t OwnerGroup = 0;
    char Group[AccountNameSize] = {};  // its name, or its number when it has none
    char User[AccountNameSize] = {};   // the user's name, or the user's number
    bool InGroupNow = false;     // the process has the group (effective or supplementary)
    bool ListedInGroup = false;  // the group database lists the user as a member
    bool SeatManaged = false;    // the node is given to the seat's user (ACL user entries or uaccess tag)
};

// The most a group or user entry may take before it is looked up by number only.
inline constexpr std::size_t MaxAccountEntrySize = 1024 * 1024;

// The process's supplementary groups and its effective group, however many there are.
std::vector<gid_t> ProcessGroups(const PosixRoots& roots);

// Reads the facts of the node at path for the user uid with the process groups given.
// false when the node cannot be examined (it does not exist).
bool GatherNodeAccessFacts(const PosixRoots& roots, const char* path, uid_t uid,
                           const gid_t* groups, int groupCount, NodeAccessFacts& facts);

// The cause of a refusal from the facts.
DeniedCause DiagnoseDenied(const NodeAccessFacts& facts);

// True when an access ACL in the kernel's extended-attribute form (system.posix_acl_access)
// has at least one named-user entry (the form seat access takes).
bool AclNamesUsers(const std::uint8_t* data, std::size_t size);

// True when a udev database record (<run>/udev/data/bMAJ:MIN) carries the tag "uaccess".
bool UdevRecordHasUaccess(const char* recordPath);

}  // namespace huzo
