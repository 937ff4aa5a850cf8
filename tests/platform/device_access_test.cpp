// Why an optical drive's node refused to open: the facts read from the node, the cause
// drawn from them, and the platform's list of refused drives after a scan.
#include "platform/posix/device_access.h"
#include "platform/posix/posix_platform.h"

#include "temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace huzo::test {
namespace {

// An access ACL in the kernel's extended-attribute form: version 2, then tag, rights, id.
std::vector<std::uint8_t> Acl(std::initializer_list<std::pair<int, std::uint32_t>> entries,
                              std::uint32_t version = 2) {
    std::vector<std::uint8_t> data;
    auto put16 = [&](unsigned v) { data.push_back(v & 0xFF); data.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put32(version);
    for (const auto& [tag, id] : entries) {
        put16(static_cast<unsigned>(tag));
        put16(6);
        put32(id);
    }
    return data;
}

constexpr std::uint32_t NoId = 0xFFFFFFFF;

TEST(DeviceAccess, AclNamesUsers) {
    const auto minimal = Acl({{0x01, NoId}, {0x04, NoId}, {0x20, NoId}});
    const auto withGroup = Acl({{0x01, NoId}, {0x04, NoId}, {0x08, 24}, {0x10, NoId}, {0x20, NoId}});
    const auto seat = Acl({{0x01, NoId}, {0x02, 1000}, {0x04, NoId}, {0x10, NoId}, {0x20, NoId}});
    const auto oldVersion = Acl({{0x01, NoId}, {0x02, 1000}, {0x04, NoId}}, 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AclNamesUsers(c.data.data(), c.data.size()), c.names);
    }
}

TEST(DeviceAccess, UdevRecordTags) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UdevRecordHasUaccess(tree.Write("b11:0", c.record).c_str()), c.uaccess);
    }
    EXPECT_FALSE(UdevRecordHasUaccess(tree.Path("b11:9").c_str()));
}

TEST(DeviceAccess, CauseFromTheFacts) {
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
    const std::string node = tree.Write("dev/sr0", "", 0660);
    PosixRoots roots;
    const std::string run = tree.Path("run");
    roots.run = run.c_str();
    const gid_t nodeGroup = ::getegid();  // the creator's group owns the node
    const gid_t elsewhere[] = {nodeGroup + 1, nodeGroup + 2};

    NodeAccessFacts facts;
    ASSERT_TRUE(GatherNodeAccessFacts(roots, node.c_str(), 4000000, elsewhere, 2, facts));
    EXPECT_EQ(facts.Mode, 0660u);
    EXPECT_EQ(facts.OwnerGroup, nodeGroup);
    EXPECT_STRNE(facts.Group, "");
    EXPECT_STREQ(facts.User, "4000000");  // a user the database does not know: its number
    EXPECT_FALSE(facts.InGroupNow);
    EXPECT_FALSE(facts.ListedInGroup);
    EXPECT_FALSE(facts.SeatManaged);

    const gid_t with[] = {nodeGroup + 1, nodeGroup};
    ASSERT_TRUE(GatherNodeAccessFacts(roots, node.c_str(), 0, with, 2, facts));
    EXPECT_TRUE(facts.InGroupNow);
    EXPECT_STREQ(facts.User, "root");

    EXPECT_FALSE(GatherNodeAccessFacts(roots, tree.Path("dev/sr1").c_str(), 0, with, 2, facts));
}

TEST(DeviceAccess, SeatAccessSeenInTheNodesAcl) {
    TempTree tree;
    const std::string node = tree.Write("dev/sr0", "", 0660);
    const auto acl = Acl({{0x01, NoId}, {0x02, 1000}, {0x04, NoId}, {0x10, NoId}, {0x20, NoId}});
    if (::setxattr(node.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no ACLs: " << errno;
    PosixRoots roots;
    NodeAccessFacts facts;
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
    ASSERT_EQ(::symlink(tree.Path("dev/gone").c_str(), tree.Path("dev/sr2").c_str()), 0);
    tree.Write("dev/sr3", "", 0600);
    const std::string dev = tree.Path("dev");
    PosixRoots roots;
    roots.dev = dev.c_str();

    const std::string result = RunUnprivileged([&] {
        PosixPlatform platform(roots);
        std::string seen;
        int cursor = 0;
        char name[128];
        while (platform.NextOpticalDevice(cursor, name, sizeof name)) {
            const DeviceHandle handle = platform.OpenDevice(name);
            seen += handle == InvalidDeviceHandle ? "-" : "+";
            platform.CloseDevice(handle);
        }
        DeniedDevice denied[4];
        const int count = platform.DeniedDevices(denied, 4);
        seen += " " + std::to_string(count);
        for (int i = 0; i < count; ++i)
            seen += std::string(" ") + denied[i].Path + "|" + denied[i].Group + "|" + denied[i].User + "|" +
                    std::to_string(static_cast<int>(denied[i].Cause));
        // At most the capacity asked for.
        seen += " " + std::to_string(platform.DeniedDevices(denied, 1));
        return seen;
    });
    const std::string user = ::geteuid() == 0 ? "nobody" : "";
    const std::string expectedStart = "-+--";
    ASSERT_EQ(result.substr(0, 4), expectedStart) << result;
    EXPECT_NE(result.find(" 2 " + dev + "/sr0|"), std::string::npos) << result;
    EXPECT_NE(result.find(dev + "/sr3|"), std::string::npos) << result;
    EXPECT_EQ(result.find("sr2"), std::string::npos) << result;
    EXPECT_EQ(result.substr(result.size() - 2), " 1") << result;
    if (!user.empty()) {
        EXPECT_NE(result.find("|root|nobody|0"), std::string::npos) << result;
    }
}

TEST(DeviceAccess, ANodeOpenedLaterIsNoLongerListed) {
    TempTree tree;
    const std::string node = tree.Write("dev/sr0", "", 0600);
    PosixRoots roots;
    struct Answer {
        int error = EACCES;
    } answer;
    roots.openContext = &answer;
    roots.open = [](void* context, const char* path, int flags) {
        const int error = static_cast<Answer*>(context)->error;
        if (error == 0) return ::open(path, flags);
        errno = error;
        return -1;
    };
    PosixPlatform platform(roots);
    DeniedDevice denied[2];
    platform.CloseDevice(platform.OpenDevice(node.c_str()));
    platform.OpenDevice(node.c_str());  // once only in the list
    ASSERT_EQ(platform.DeniedDevices(denied, 2), 1);
    answer.error = EPERM;
    platform.OpenDevice(node.c_str());
    EXPECT_EQ(platform.DeniedDevices(denied, 2), 1);
    answer.error = ENOENT;
    platform.OpenDevice(node.c_str());
    EXPECT_EQ(platform.DeniedDevices(denied, 2), 0);
    answer.error = EACCES;
    platform.OpenDevice(node.c_str());
    EXPECT_EQ(platform.DeniedDevices(denied, 2), 1);
    answer.error = 0;
    platform.CloseDevice(platform.OpenDevice(node.c_str()));
    EXPECT_EQ(platform.DeniedDevices(denied, 2), 0);
}

}  // namespace
}  // namespace huzo::test
