/*
 * Collects why a device node refused the user and ranks the cause. stat gives the node's mode and
 * owner group. Reentrant passwd and group lookups, which roots may replace, give the names and the
 * group's member list. The process's groups are compared with the owner group. A named-user ACL
 * entry or a udev "uaccess" tag marks seat handling. DiagnoseDenied then picks one cause from
 * these facts.
 */
#include "platform/posix/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace huzo {

namespace {

// The kernel's extended-attribute ACL form stores its fields little-endian, so bytes are assembled
// in that order whatever the host's order.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

unsigned Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

constexpr std::size_t AclHeaderSize = sizeof(posix_acl_xattr_header);
constexpr std::size_t AclEntrySize = sizeof(posix_acl_xattr_entry);

// Runs a reentrant database lookup, doubling its buffer while the entry does not fit, up
// to MaxAccountEntrySize. The entry's strings live in buffer.
template <class Entry, class Id>
bool LookUpEntry(int (*lookUp)(Id, Entry*, char*, std::size_t, Entry**), Id id, Entry& entry,
                 std::vector<char>& buffer) {
    // The buffer doubles from 4096 up to MaxAccountEntrySize, so 4096, 8192 … 1 MiB. An ERANGE at
    // 1 MiB gives false, and the caller then falls back to the number.
    buffer.resize(4096);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookUp(id, &entry, buffer.data(), buffer.size(), &found);
        // A return of 0 with no entry found means the id has no entry.
        if (error == 0) return found != nullptr;
        if (error != ERANGE || buffer.size() >= MaxAccountEntrySize) return false;
        buffer.resize(buffer.size() * 2);
    }
}

int SystemGroupLookup(gid_t gid, group* entry, char* buffer, std::size_t size, group** found) {
    return ::getgrgid_r(gid, entry, buffer, size, found);
}
int SystemUserLookup(uid_t uid, passwd* entry, char* buffer, std::size_t size, passwd** found) {
    return ::getpwuid_r(uid, entry, buffer, size, found);
}

}  // namespace

std::vector<gid_t> ProcessGroups(const PosixRoots& roots) {
    const GroupListFunction list = roots.listGroups != nullptr ? roots.listGroups : ::getgroups;
    std::vector<gid_t> groups;
    // The list may grow between asking its size and reading it: then ask again, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Asking with size 0 gives the count. EINVAL on the second call means the list grew in
        // between, so the loop retries.
        const int size = list(0, nullptr);
        if (size < 0) break;
        groups.resize(static_cast<std::size_t>(size));
        const int count = list(size, groups.data());
        if (count >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            break;
        }
        groups.clear();
        if (errno != EINVAL) break;
    }
    // The effective group is appended because getgroups may leave it out. A duplicate does no harm
    // to the membership test.
    groups.push_back(roots.effectiveGroup != nullptr ? roots.effectiveGroup() : ::getegid());
    return groups;
}

bool AclNamesUsers(const std::uint8_t* data, std::size_t size) {
    // Only a header followed by whole entries is accepted.
    if (size < AclHeaderSize || (size - AclHeaderSize) % AclEntrySize != 0) return false;
    if (Le32(data) != POSIX_ACL_XATTR_VERSION) return false;
    for (std::size_t at = AclHeaderSize; at < size; at += AclEntrySize)
        if (Le16(data + at) == ACL_USER) return true;
    return false;
}

bool UdevRecordHasUaccess(const char* recordPath) {
    std::FILE* record = std::fopen(recordPath, "re");
    // A missing record means udev gave no tag, so the node is not seat-managed by this path.
    if (record == nullptr) return false;
    // "G:" lines are the device's tags, "Q:" its current tags.
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, record) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        found = (line[0] == 'G' || line[0] == 'Q') && line[1] == ':' && std::strcmp(line + 2, "uaccess") == 0;
    }
    std::fclose(record);
    return found;
}

bool GatherNodeAccessFacts(const PosixRoots& roots, const char* path, uid_t uid,
                           const gid_t* groups, int groupCount, NodeAccessFacts& facts) {
    // Reset first, so a failed stat leaves no facts from an earlier call.
    facts = NodeAccessFacts{};
    struct stat node {};
    if (::stat(path, &node) != 0) return false;
    facts.Mode = node.st_mode & 07777;
    facts.OwnerGroup = node.st_gid;

    // One buffer serves both lookups. The user's name is copied into facts.User before the group
    // lookup overwrites the buffer.
    std::vector<char> buffer;
    passwd user {};
    if (LookUpEntry(roots.lookUpUser != nullptr ? roots.lookUpUser : SystemUserLookup, uid, user, buffer))
        std::snprintf(facts.User, sizeof facts.User, "%s", user.pw_name);
    else
        std::snprintf(facts.User, sizeof facts.User, "%u", static_cast<unsigned>(uid));

    group owner {};
    if (LookUpEntry(roots.lookUpGroup != nullptr ? roots.lookUpGroup : SystemGroupLookup, node.st_gid, owner,
                    buffer)) {
        std::snprintf(facts.Group, sizeof facts.Group, "%s", owner.gr_name);
        // Members are compared with facts.User, the copy, because the passwd strings are gone by
        // then.
        for (char** member = owner.gr_mem; member != nullptr && *member != nullptr; ++member)
            if (std::strcmp(*member, facts.User) == 0) facts.ListedInGroup = true;
    } else {
        std::snprintf(facts.Group, sizeof facts.Group, "%u", static_cast<unsigned>(node.st_gid));
    }
    for (int i = 0; i < groupCount; ++i)
        if (groups[i] == node.st_gid) facts.InGroupNow = true;

    std::uint8_t acl[512];
    // An ACL larger than 512 bytes makes getxattr fail. aclSize is then negative and only the udev
    // record can mark the node.
    const ssize_t aclSize = ::getxattr(path, "system.posix_acl_access", acl, sizeof acl);
    if (aclSize > 0 && AclNamesUsers(acl, static_cast<std::size_t>(aclSize))) facts.SeatManaged = true;
    if (S_ISBLK(node.st_mode) || S_ISCHR(node.st_mode)) {
        char record[256];
        // For example, block device 8:0 gives "<run>/udev/data/b8:0".
        std::snprintf(record, sizeof record, "%s/udev/data/%c%u:%u", roots.run,
                      S_ISBLK(node.st_mode) ? 'b' : 'c', major(node.st_rdev), minor(node.st_rdev));
        if (UdevRecordHasUaccess(record)) facts.SeatManaged = true;
    }
    return true;
}

DeniedCause DiagnoseDenied(const NodeAccessFacts& facts) {
    // If the process has the group and is still refused, the mode must withhold the right. If the
    // group database lists the user but the process lacks the group, the session predates that
    // membership.
    if (facts.InGroupNow) return DeniedCause::NoRights;
    if (facts.ListedInGroup) return DeniedCause::GroupNotInSession;
    if (facts.SeatManaged) return DeniedCause::NoSeatAccess;
    return DeniedCause::NotInOwnerGroup;
}

}  // namespace huzo
