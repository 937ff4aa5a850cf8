// Why an optical drive's node refused to open: the facts read from the node, the cause
// drawn from them, and the platform's list of refused drives after a scan.
#include "platform/posix/device_access.h"
#include "platform/posix/posix_platform.h"

#include "temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace huzo::test {
namespace {

// An access ACL in the kernel's extended-attribute form: version 2, then tag, rights, id.
std::vector<std::uint8_t> Acl(std::initializer_list<std::pair<int, std::uint32_t>> entries,
                              std::uint32_t version = 2) {
    // Bytes are built little-endian: a 4-byte version header, then 8 bytes per entry (2 tag, 2
    // rights, 4 id), so three entries give 4 + 24 = 28 bytes.
    std::vector<std::uint8_t> data;
    // Low byte first, then high byte, whatever the host's own byte order.
    auto put16 = [&](unsigned v) { data.push_back(v & 0xFF); data.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put32(version);
    for (const auto& [tag, id] : entries) {
        put16(static_cast<unsigned>(tag));
        // Every entry carries the same rights, 6; only the tags and ids differ between the cases.
        put16(6);
        put32(id);
    }
    return data;
}

// Entries that name no particular user or group carry this id; the named entries in the cases
// below carry 24 or 1000.
constexpr std::uint32_t NoId = 0xFFFFFFFF;

TEST(DeviceAccess, AclNamesUsers) {
    const auto minimal = Acl({{0x01, NoId}, {0x04, NoId}, {0x20, NoId}});
    const auto withGroup = Acl({{0x01, NoId}, {0x04, NoId}, {0x08, 24}, {0x10, NoId}, {0x20, NoId}});
    const auto seat = Acl({{0x01, NoId}, {0x02, 1000}, {0x04, NoId}, {0x10, NoId}, {0x20, NoId}});
    // Version 1 with a named-user entry must still give false, so the header's version is checked
    // before any entry counts.
    const auto oldVersion = Acl({{0x01, NoId}, {0x02, 1000}, {0x04, NoId}}, 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        // Whether the ACL is expected to name a user; going by the case names, only an entry with
        // tag 0x02 does.
        bool names;
    } cases[] = {
        {"owner, group, others", minimal, false},
        {"a named group", withGroup, false},
        {"a named user (seat access)", seat, true},
        {"another version", oldVersion, false},
        {"cut inside an entry", std::vector<std::uint8_t>(seat.begin(), seat.end() - 3), false},
        {"header only", Acl({}), false},
        {"empty", {}, false},
    };
    // The cut case drops 3 bytes from the 44-byte seat ACL, leaving 41: its named-user entry is
    // still whole, yet the answer must be false, so a partial entry rejects the whole buffer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case passes whatever data() gives for an empty vector, with size 0; the
        // header-only case passes 4 bytes and no entries.
        EXPECT_EQ(AclNamesUsers(c.data.data(), c.data.size()), c.names);
    }
}

TEST(DeviceAccess, UdevRecordTags) {
    // Each record is written as a file named b11:0 in the temporary tree, overwritten per case,
    // and its path is handed to the reader.
    TempTree tree;
    struct Case {
        const char* name;
        const char* record;
        bool uaccess;
    } cases[] = {
        {"tag", "S:cdrom\nE:ID_CDROM=1\nG:systemd\nG:uaccess\nG:seat\n", true},
        {"current tag", "Q:uaccess\n", true},
        {"last line without its end", "G:seat\nG:uaccess", true},
        {"other tags", "G:systemd\nG:seat\nQ:seat\n", false},
        {"a property, not a tag", "E:TAGS=:uaccess:\n", false},
        {"longer tag name", "G:uaccess2\n", false},
    };
    // Only G: and Q: lines whose value is exactly uaccess count: an E: property that mentions it
    // and a longer tag starting with it do not, and the last line needs no newline.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UdevRecordHasUaccess(tree.Write("b11:0", c.record).c_str()), c.uaccess);
    }
    // A record file that was never written reads as having no uaccess tag rather than as an error.
    EXPECT_FALSE(UdevRecordHasUaccess(tree.Path("b11:9").c_str()));
}

TEST(DeviceAccess, CauseFromTheFacts) {
    // The table fixes the order in which the cause is chosen: being in the group now gives
    // NoRights whatever else holds; otherwise being listed in the group gives GroupNotInSession,
    // even on a seat-managed node; otherwise a seat-managed node gives NoSeatAccess; with none of
    // these, NotInOwnerGroup.
    struct Case {
        const char* name;
        bool inGroupNow, listed, seat;
        DeniedCause cause;
    } cases[] = {
        {"not in the group", false, false, false, DeniedCause::NotInOwnerGroup},
        {"seat-managed node, not at the seat", false, false, true, DeniedCause::NoSeatAccess},
        {"added to the group, session older", false, true, false, DeniedCause::GroupNotInSession},
        {"added to the group, seat-managed node", false, true, true, DeniedCause::GroupNotInSession},
        {"in the group yet refused", true, false, false, DeniedCause::NoRights},
        {"in the group, seat-managed", true, true, true, DeniedCause::NoRights},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeAccessFacts facts;
        facts.InGroupNow = c.inGroupNow;
        facts.ListedInGroup = c.listed;
        facts.SeatManaged = c.seat;
        EXPECT_EQ(DiagnoseDenied(facts), c.cause);
    }
}

TEST(DeviceAccess, FactsOfANode) {
    TempTree tree;
    // An empty file with mode 0660 stands for the device node; its mode and group are what the
    // facts report.
    const std::string node = tree.Write("dev/sr0", "", 0660);
    PosixRoots roots;
    const std::string run = tree.Path("run");
    roots.run = run.c_str();
    const gid_t nodeGroup = ::getegid();  // the creator's group owns the node
    // Two groups next to the node's group but not it, so the process is not in the owning group.
    const gid_t elsewhere[] = {nodeGroup + 1, nodeGroup + 2};

    NodeAccessFacts facts;
    // After the path come the user id, the process's groups and their count; user 4000000 is
    // chosen to have no entry in the account database.
    ASSERT_TRUE(GatherNodeAccessFacts(roots, node.c_str(), 4000000, elsewhere, 2, facts));
    EXPECT_EQ(facts.Mode, 0660u);
    EXPECT_EQ(facts.OwnerGroup, nodeGroup);
    // The group only has to be named somehow, since its name depends on the machine.
    EXPECT_STRNE(facts.Group, "");
    EXPECT_STREQ(facts.User, "4000000");  // a user the database does not know: its number
    EXPECT_FALSE(facts.InGroupNow);
    EXPECT_FALSE(facts.ListedInGroup);
    EXPECT_FALSE(facts.SeatManaged);

    // The node's group now sits second in the list, so a match anywhere in it counts.
    const gid_t with[] = {nodeGroup + 1, nodeGroup};
    // The same facts object is reused; this call must overwrite the user, giving root for id 0.
    ASSERT_TRUE(GatherNodeAccessFacts(roots, node.c_str(), 0, with, 2, facts));
    EXPECT_TRUE(facts.InGroupNow);
    EXPECT_STREQ(facts.User, "root");

    // A node that does not exist gives false instead of facts.
    EXPECT_FALSE(GatherNodeAccessFacts(roots, tree.Path("dev/sr1").c_str(), 0, with, 2, facts));
}

TEST(DeviceAccess, SeatAccessSeenInTheNodesAcl) {
    TempTree tree;
    const std::string node = tree.Write("dev/sr0", "", 0660);
    // Same layout as the seat case above: one named-user entry for id 1000 among the unnamed ones.
    const auto acl = Acl({{0x01, NoId}, {0x02, 1000}, {0x04, NoId}, {0x10, NoId}, {0x20, NoId}});
    // Written straight into the attribute the kernel keeps access ACLs in, so the gatherer reads
    // it as it would on a real node.
    if (::setxattr(node.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no ACLs: " << errno;
    PosixRoots roots;
    NodeAccessFacts facts;
    // A user other than 1000 with no groups given: the node is seat-managed, but the user holds
    // neither seat access nor the group, so the cause is NoSeatAccess.
    ASSERT_TRUE(GatherNodeAccessFacts(roots, node.c_str(), 4000000, nullptr, 0, facts));
    EXPECT_TRUE(facts.SeatManaged);
    EXPECT_EQ(DiagnoseDenied(facts), DeniedCause::NoSeatAccess);
}

// The scan as the program runs it, as an unprivileged user: a node only root may open is
// reported with its group; one anybody may open, and one that does not exist, are not.
TEST(DeviceAccess, PlatformListsTheNodesRefusedForRights) {
    TempTree tree;
    tree.Write("dev/sr0", "", 0600);
    tree.Write("dev/sr1", "", 0666);
    // sr2 is a link to a file that does not exist, so opening it fails as a missing node, not a
    // refused one.
    ASSERT_EQ(::symlink(tree.Path("dev/gone").c_str(), tree.Path("dev/sr2").c_str()), 0);
    tree.Write("dev/sr3", "", 0600);
    const std::string dev = tree.Path("dev");
    PosixRoots roots;
    roots.dev = dev.c_str();

    // Only the lambda's string comes back out of the unprivileged run, which is why every
    // observation is packed into seen.
    const std::string result = RunUnprivileged([&] {
        PosixPlatform platform(roots);
        std::string seen;
        int cursor = 0;
        char name[128];
        while (platform.NextOpticalDevice(cursor, name, sizeof name)) {
            const DeviceHandle handle = platform.OpenDevice(name);
            // One mark per node found, in scan order: + opened, - did not; sr0 to sr3 are expected
            // to give -+--.
            seen += handle == InvalidDeviceHandle ? "-" : "+";
            // Called for refused nodes too, with InvalidDeviceHandle.
            platform.CloseDevice(handle);
        }
        DeniedDevice denied[4];
        // Asks for up to 4 entries and gets back how many were filled: sr0 and sr3, refused for
        // rights; sr1 opened and sr2 is missing, so neither is listed.
        const int count = platform.DeniedDevices(denied, 4);
        seen += " " + std::to_string(count);
        for (int i = 0; i < count; ++i)
            seen += std::string(" ") + denied[i].Path + "|" + denied[i].Group + "|" + denied[i].User + "|" +
                    std::to_string(static_cast<int>(denied[i].Cause));
        // At most the capacity asked for.
        seen += " " + std::to_string(platform.DeniedDevices(denied, 1));
        return seen;
    });
    // When the tests run as root, the unprivileged run is expected to appear as nobody; otherwise
    // the user field goes unchecked.
    const std::string user = ::geteuid() == 0 ? "nobody" : "";
    const std::string expectedStart = "-+--";
    ASSERT_EQ(result.substr(0, 4), expectedStart) << result;
    // " 2 " right before sr0's path pins both the count and sr0 as the first entry.
    EXPECT_NE(result.find(" 2 " + dev + "/sr0|"), std::string::npos) << result;
    EXPECT_NE(result.find(dev + "/sr3|"), std::string::npos) << result;
    EXPECT_EQ(result.find("sr2"), std::string::npos) << result;
    // The second call, with room for one, returns 1 even though two nodes were refused.
    EXPECT_EQ(result.substr(result.size() - 2), " 1") << result;
    if (!user.empty()) {
        // When run as root, the entry is expected to read group root, user nobody, and cause 0
        // printed as its number.
        EXPECT_NE(result.find("|root|nobody|0"), std::string::npos) << result;
    }
}

TEST(DeviceAccess, ANodeOpenedLaterIsNoLongerListed) {
    TempTree tree;
    const std::string node = tree.Write("dev/sr0", "", 0600);
    PosixRoots roots;
    struct Answer {
        // The error the hooked open reports; 0 lets it open the path for real.
        int error = EACCES;
    } answer;
    roots.openContext = &answer;
    // A captureless lambda converts to the plain function pointer roots.open takes; the error
    // arrives through openContext.
    roots.open = [](void* context, const char* path, int flags) {
        const int error = static_cast<Answer*>(context)->error;
        if (error == 0) return ::open(path, flags);
        errno = error;
        return -1;
    };
    PosixPlatform platform(roots);
    DeniedDevice denied[2];
    // Refused with EACCES, then closed with the invalid handle it got back.
    platform.CloseDevice(platform.OpenDevice(node.c_str()));
    platform.OpenDevice(node.c_str());  // once only in the list
    ASSERT_EQ(platform.DeniedDevices(denied, 2), 1);
    // EPERM counts as a refusal too, and still does not add a second entry.
    answer.error = EPERM;
    platform.OpenDevice(node.c_str());
    EXPECT_EQ(platform.DeniedDevices(denied, 2), 1);
    // A node that has gone is taken off the list rather than kept as refused.
    answer.error = ENOENT;
    platform.OpenDevice(node.c_str());
    EXPECT_EQ(platform.DeniedDevices(denied, 2), 0);
    // Refused again, it is listed again.
    answer.error = EACCES;
    platform.OpenDevice(node.c_str());
    EXPECT_EQ(platform.DeniedDevices(denied, 2), 1);
    // A successful open removes the node from the list.
    answer.error = 0;
    platform.CloseDevice(platform.OpenDevice(node.c_str()));
    EXPECT_EQ(platform.DeniedDevices(denied, 2), 0);
}

}  // namespace
}  // namespace huzo::test

namespace huzo::test {
namespace {

// Account database doubles: a group whose entry takes as many bytes as its members need,
// a user with a name of a chosen length, and a process in a chosen number of groups.
struct Accounts {
    // Members listed in the group's entry; the double's user is only found listed when a test adds
    // that name here.
    std::vector<std::string> members;
    std::string group = "cdrom";
    std::string user = "alice";
    std::vector<gid_t> groups;
    // The largest buffer any group lookup was handed, so the test can check the caller never grows
    // it past the bound.
    std::size_t largestBufferAsked = 0;
};
// One global, since the lookup doubles are plain functions with no context; each RefusedNode
// resets it.
Accounts accounts;

int FakeGroup(gid_t gid, group* entry, char* buffer, std::size_t size, group** found) {
    *found = nullptr;
    accounts.largestBufferAsked = std::max(accounts.largestBufferAsked, size);
    // Room needed: a null-ended pointer list, then each string with its terminator; members a and
    // bb in group cdrom with 8-byte pointers need 3*8 + 2 + 3 + 6 = 35 bytes.
    std::size_t need = (accounts.members.size() + 1) * sizeof(char*) + accounts.group.size() + 1;
    for (const std::string& m : accounts.members) need += m.size() + 1;
    // ERANGE, as the reentrant lookups report a short buffer, so the caller must retry with a
    // larger one.
    if (size < need) return ERANGE;
    auto** list = reinterpret_cast<char**>(buffer);
    // Strings start right after the pointer list, and put hands out consecutive places in that
    // region.
    char* strings = buffer + (accounts.members.size() + 1) * sizeof(char*);
    auto put = [&](const std::string& text) {
        char* at = strings;
        std::memcpy(at, text.c_str(), text.size() + 1);
        strings += text.size() + 1;
        return at;
    };
    for (std::size_t i = 0; i < accounts.members.size(); ++i) list[i] = put(accounts.members[i]);
    list[accounts.members.size()] = nullptr;
    *entry = group{};
    entry->gr_name = put(accounts.group);
    entry->gr_gid = gid;
    entry->gr_mem = list;
    *found = entry;
    return 0;
}

int FakeUser(uid_t uid, passwd* entry, char* buffer, std::size_t size, passwd** found) {
    *found = nullptr;
    // The name alone must fit with its terminator; a 256-character name needs 257 bytes.
    if (size < accounts.user.size() + 1) return ERANGE;
    std::memcpy(buffer, accounts.user.c_str(), accounts.user.size() + 1);
    *entry = passwd{};
    entry->pw_name = buffer;
    entry->pw_uid = uid;
    *found = entry;
    return 0;
}

int FakeGroupList(int size, gid_t* list) {
    const int count = static_cast<int>(accounts.groups.size());
    // Size 0 asks only for the count, as getgroups does.
    if (size == 0) return count;
    // A list too short for all groups fails with EINVAL instead of returning part of it.
    if (size < count) {
        errno = EINVAL;
        return -1;
    }
    std::copy(accounts.groups.begin(), accounts.groups.end(), list);
    return count;
}

// A node refused to open, examined through the doubles; the group that owns it is the
// creator's group, which the double names "cdrom".
struct RefusedNode {
    TempTree tree;
    // Members initialize in declaration order, so tree exists before node is written into it.
    std::string node = tree.Write("dev/sr0", "", 0660);
    PosixRoots roots;
    gid_t nodeGroup = ::getegid();
    RefusedNode() {
        // Clears whatever an earlier case left in the global doubles.
        accounts = Accounts{};
        roots.lookUpGroup = FakeGroup;
        roots.lookUpUser = FakeUser;
        roots.listGroups = FakeGroupList;
        // The effective group is never the node's group, so only the listed groups can make the
        // process a member of it.
        roots.effectiveGroup = [] { return static_cast<gid_t>(::getegid() + 7777); };
        // Every open is refused with EACCES, so each node opened through these roots ends up on
        // the refused list.
        roots.open = [](void*, const char*, int) {
            errno = EACCES;
            return -1;
        };
    }
    DeniedDevice Denied() {
        // A new platform per call, so its list holds only this one refusal.
        PosixPlatform platform(roots);
        platform.OpenDevice(node.c_str());
        DeniedDevice device{};
        EXPECT_EQ(platform.DeniedDevices(&device, 1), 1);
        return device;
    }
};

// A user listed last among many members is still seen as listed, whatever the size of the
// group's entry up to the bound; past it the group is named by its number, never cut.
TEST(DeviceAccess, LargeGroupEntries) {
    struct Case {
        const char* name;
        int members;
        std::size_t nameLength;
        bool listed;
    } cases[] = {
        {"a small group", 3, 8, true},
        {"just past 4 KB", 300, 10, true},
        {"about 100 KB", 4000, 24, true},
        {"about 900 KB", 20000, 40, true},
        {"past the bound of 1 MB", 40000, 40, false},
    };
    // With 8-byte pointers, 20000 members of 40 characters plus alice need 20002*8 + 20000*41 + 6
    // + 6 = 980,028 bytes, under the 1 MB the case names; 40000 members need 1,960,028, over it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefusedNode fixture;
        // Each name is padded with x, or cut, to the case's length, and alice goes last, so
        // finding her means the whole entry was read.
        for (int i = 0; i < c.members; ++i) {
            std::string member = "member" + std::to_string(i);
            member.resize(c.nameLength, 'x');
            accounts.members.push_back(member);
        }
        accounts.members.push_back("alice");
        NodeAccessFacts facts;
        // User 1000 with no groups passed, so being listed is the only tie between the user and
        // the group.
        ASSERT_TRUE(GatherNodeAccessFacts(fixture.roots, fixture.node.c_str(), 1000, nullptr, 0, facts));
        EXPECT_EQ(facts.ListedInGroup, c.listed);
        // However large the entry, the buffer asked for never grows past MaxAccountEntrySize.
        EXPECT_LE(accounts.largestBufferAsked, MaxAccountEntrySize);
        if (c.listed) {
            EXPECT_STREQ(facts.Group, "cdrom");
            EXPECT_EQ(DiagnoseDenied(facts), DeniedCause::GroupNotInSession);
        } else {
            // Past the bound, the group is given as its number in text rather than as a part-read
            // name.
            EXPECT_STREQ(facts.Group, std::to_string(fixture.nodeGroup).c_str());
        }
    }
}

// The node's group found among the process's groups however many it has: a user in it
// whose node still refuses is told about the node's rights, not to ask to be added.
TEST(DeviceAccess, ProcessInManyGroups) {
    // Counts up to 1000, among them 255, 256 and 300, each with the node's group placed last.
    for (int count : {3, 255, 256, 300, 1000}) {
        SCOPED_TRACE(count);
        RefusedNode fixture;
        // count - 1 other groups, all different from the node's group.
        for (int i = 1; i < count; ++i) accounts.groups.push_back(fixture.nodeGroup + static_cast<gid_t>(i));
        accounts.groups.push_back(fixture.nodeGroup);  // last of the list
        const std::vector<gid_t> groups = ProcessGroups(fixture.roots);
        EXPECT_EQ(groups.size(), static_cast<std::size_t>(count) + 1);  // and the effective group
        // With the node's group among the process's groups, the cause is the node's rights rather
        // than membership.
        EXPECT_EQ(fixture.Denied().Cause, DeniedCause::NoRights);
    }
}

// Names of any length the system allows are kept whole for the notice.
TEST(DeviceAccess, LongNamesKeptWhole) {
    // Lengths from 32 up to 256, used for both the user and the group name.
    for (std::size_t length : {std::size_t{32}, std::size_t{33}, std::size_t{40}, std::size_t{256}}) {
        SCOPED_TRACE(length);
        RefusedNode fixture;
        accounts.user = std::string(length, 'u');
        accounts.group = std::string(length, 'g');
        // One group other than the node's and no members listed, so the cause must be
        // NotInOwnerGroup.
        accounts.groups = {fixture.nodeGroup + 1};
        const DeniedDevice device = fixture.Denied();
        EXPECT_EQ(device.Cause, DeniedCause::NotInOwnerGroup);
        // The name must come back at full length.
        EXPECT_EQ(device.User, accounts.user);
        EXPECT_EQ(device.Group, accounts.group);
    }
}

}  // namespace
}  // namespace huzo::test
