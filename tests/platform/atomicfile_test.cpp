// The atomic write against targets that are not plain files: links, devices, FIFOs; the permission
// bits of a replaced file; and sets of files written all or none.
#include "../support/DeviceNodes.h"
#include "../support/SystemHelpers.h"
#include "../support/TempFolder.h"
#include "../support/ThrowMessage.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(AtomicFileTarget, SymbolicLinksAreFollowedAndStayLinks)
{
    // Each case: the links to make (name -> where it points), the name written, the file that must
    // get the bytes. Relative links resolve against the link's own folder.
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links;
        std::string written;
        std::string real;
        bool realExists;
    } cases[] = {
        {"relative link", {{"out.csv", "real.csv"}}, "out.csv", "real.csv", true},
        {"link into a sub-folder", {{"out.csv", "sub/real.csv"}}, "out.csv", "sub/real.csv", true},
        {"relative to the link's folder", {{"sub/out.csv", "../real.csv"}}, "sub/out.csv", "real.csv", true},
        {"chain of links", {{"a", "b"}, {"b", "sub/real.csv"}}, "a", "sub/real.csv", true},
        {"dangling link creates its file", {{"out.csv", "sub/new.csv"}}, "out.csv", "sub/new.csv", false},
        {"absolute link", {{"out.csv", "@/sub/real.csv"}}, "out.csv", "sub/real.csv", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder{"tw-atomic-link"};
        fs::create_directory(folder.Path() / "sub");
        if (c.realExists)
            folder.Write(c.real, "old");
        for (const auto &[name, to] : c.links) {
            const std::string target = to[0] == '@' ? folder.File(to.substr(2)) : to;
            fs::create_symlink(target, folder.Path() / name);
        }
        platform::WriteFileAtomically(folder.File(c.written), "new bytes");
        EXPECT_EQ(folder.Read(c.real), "new bytes");
        for (const auto &[name, to] : c.links)
            EXPECT_TRUE(fs::is_symlink(folder.Path() / name)) << name << " is still a link";
        EXPECT_EQ(folder.Read(c.written), "new bytes") << "read through the link";
        for (const char *sub : {"", "sub"})
            for (const std::string &name : testsupport::FolderNames(folder.Path() / sub))
                EXPECT_EQ(name.find(".tmp."), std::string::npos) << "temporary file left: " << name;
    }
}

TEST(AtomicFileTarget, LinkLoopsAndLinksToFoldersFail)
{
    testsupport::TempFolder folder{"tw-atomic-link"};
    fs::create_symlink("b", folder.Path() / "a");
    fs::create_symlink("a", folder.Path() / "b");
    fs::create_directory(folder.Path() / "dir");
    fs::create_symlink("dir", folder.Path() / "to-dir");
    const struct {
        std::string name;
        int err;
    } cases[] = {{"a", ELOOP}, {"to-dir", EISDIR}};
    for (const auto &c : cases) {
        const std::string path = folder.File(c.name);
        EXPECT_EQ(ThrowMessage([&] { platform::WriteFileAtomically(path, "x"); }),
                  "Cannot write " + path + ": " + std::strerror(c.err));
    }
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), (std::vector<std::string>{"a", "b", "dir", "to-dir"}));
    EXPECT_TRUE(fs::is_empty(folder.Path() / "dir"));
}

TEST(AtomicFileTarget, FifoIsWrittenIntoNotReplaced)
{
    testsupport::TempFolder folder{"tw-atomic-fifo"};
    const std::string fifo = folder.File("pipe");
    testsupport::MakeFifo(fifo);
    fs::create_symlink("pipe", folder.Path() / "link-to-pipe");
    const std::string bytes = "line 1\r\n" + std::string(200000, 'p'); // more than a pipe buffer
    for (const std::string &name : {std::string("pipe"), std::string("link-to-pipe")}) {
        SCOPED_TRACE(name);
        std::string received;
        std::thread reader([&] { received = ReadAll(fifo); });
        platform::WriteFileAtomically(folder.File(name), bytes);
        reader.join();
        EXPECT_EQ(received, bytes);
        EXPECT_TRUE(testsupport::IsFifo(fifo)) << "still a FIFO, not a regular file";
    }
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), (std::vector<std::string>{"link-to-pipe", "pipe"}));
}

TEST(AtomicFileTarget, DeviceIsWrittenIntoNotReplaced)
{
    testsupport::TempFolder folder{"tw-atomic-dev"};
    // Root could replace /dev/null itself if the write were wrong, so root writes into a node of the
    // same device made in the test's own folder; others use the real one, which they cannot replace.
    std::string device = "/dev/null";
    if (testsupport::MakeMemoryDevice(folder.File("null"), testsupport::MemoryDevice::Null))
        device = folder.File("null");
    fs::create_symlink(device, folder.Path() / "out.pdf");
    for (const std::string &path : {device, folder.File("out.pdf")}) {
        SCOPED_TRACE(path);
        platform::WriteFileAtomically(path, "%PDF-1.4 twelve");
        EXPECT_TRUE(testsupport::IsCharacterDevice(device));
        EXPECT_EQ(ReadAll(device), "") << "still the null device, not a file holding the bytes";
    }
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "out.pdf"));
}

TEST(AtomicFileTarget, ReplacedFileKeepsItsPermissionBits)
{
    testsupport::TempFolder folder{"tw-atomic-mode"};
    const unsigned mask = testsupport::CurrentUmask();
    // The mode argument applies to new files only; an existing file keeps what it had, even bits the
    // umask would have cleared and a read-only file.
    const struct {
        unsigned existing;
        unsigned asked;
    } cases[] = {{0600, 0644}, {0755, 0644}, {0640, 0600}, {0444, 0644}, {0666, 0600}, {0700, 0700}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.existing);
        const std::string path = folder.File("file");
        folder.Write("file", "old");
        fs::permissions(path, static_cast<fs::perms>(c.existing));
        platform::WriteFileAtomically(path, "new", c.asked);
        EXPECT_EQ(folder.Read("file"), "new");
        EXPECT_EQ(testsupport::PermissionBits(path), c.existing);
        // Through a link: the linked file keeps its bits, the link is untouched.
        fs::create_symlink("file", folder.Path() / "link");
        platform::WriteFileAtomically(folder.File("link"), "newer", c.asked);
        EXPECT_EQ(folder.Read("file"), "newer");
        EXPECT_EQ(testsupport::PermissionBits(path), c.existing);
        fs::remove(folder.Path() / "link");
        fs::remove(path);
    }
    // A new file still gets the mode asked for, less the umask.
    platform::WriteFileAtomically(folder.File("fresh"), "x", 0640);
    EXPECT_EQ(testsupport::PermissionBits(folder.File("fresh")), 0640u & ~mask);
}

TEST(AtomicFileTarget, SecretFileIsTheOwnersAloneWhateverItsOldMode)
{
    testsupport::TempFolder folder{"tw-atomic-secret"};
    for (const unsigned existing : {0644u, 0666u, 0640u, 0600u, 0400u}) {
        SCOPED_TRACE(existing);
        folder.Write("conf", "old");
        fs::permissions(folder.File("conf"), static_cast<fs::perms>(existing));
        platform::WriteSecretFileAtomically(folder.File("conf"), "password");
        EXPECT_EQ(folder.Read("conf"), "password");
        EXPECT_EQ(testsupport::PermissionBits(folder.File("conf")), 0600u);
        fs::remove(folder.File("conf"));
    }
    platform::WriteSecretFileAtomically(folder.File("fresh"), "password");
    EXPECT_EQ(testsupport::PermissionBits(folder.File("fresh")), 0600u);
}

// The kernel's protected_symlinks rule for the links the atomic write follows itself: in a sticky
// folder anyone can write to, a link of another user (not the folder's owner) is not followed.
TEST(AtomicFileTarget, LinkPlantedByAnotherUserInAStickyOpenFolderIsNotFollowed)
{
    if (!testsupport::RunningAsRoot())
        GTEST_SKIP() << "links of another user need root to make";
    testsupport::TempFolder folder{"tw-atomic-sticky"};
    constexpr unsigned kOther = 65534; // nobody
    const std::string shared = folder.File("tmp");
    const std::string open = folder.File("open");
    fs::create_directory(shared);
    fs::create_directory(open);
    fs::permissions(shared, static_cast<fs::perms>(01777));
    fs::permissions(open, static_cast<fs::perms>(0777)); // not sticky: the rule does not apply
    folder.Write("secret", "root only");
    const struct {
        const char *what;
        std::string folder;
        const char *target;
        unsigned owner;
        bool followed;
    } cases[] = {
        {"another user's link to a file", shared, "secret", kOther, false},
        {"another user's dangling link", shared, "made-by-root", kOther, false},
        {"our own link", shared, "secret", 0, true},
        {"another user's link, folder not sticky", open, "secret", kOther, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        folder.Write("secret", "root only");
        const std::string link = c.folder + "/x.pdf";
        fs::create_symlink(folder.File(c.target), link);
        testsupport::ChangeLinkOwner(link, c.owner);
        if (c.followed) {
            platform::WriteFileAtomically(link, "report");
            EXPECT_EQ(folder.Read(c.target), "report");
        } else {
            const std::string message = ThrowMessage([&] { platform::WriteFileAtomically(link, "report"); });
            EXPECT_NE(message.find(link), std::string::npos) << message;
            EXPECT_NE(message.find("not followed"), std::string::npos) << message;
            EXPECT_EQ(folder.Read("secret"), "root only");
            EXPECT_FALSE(fs::exists(folder.File("made-by-root")));
        }
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove(link);
    }
}

TEST(AtomicFileSet, WritesEveryFileOnCommit)
{
    testsupport::TempFolder folder{"tw-atomic-set"};
    folder.Write("y.pdf", "old pdf");
    {
        platform::AtomicFileSet set;
        set.Add(folder.File("y.pdf"), "new pdf");
        set.Add(folder.File("y.csv"), "a;b\r\n", 0600);
        EXPECT_EQ(folder.Read("y.pdf"), "old pdf") << "nothing visible before the commit";
        EXPECT_FALSE(fs::exists(folder.Path() / "y.csv"));
        set.Commit();
    }
    EXPECT_EQ(folder.Read("y.pdf"), "new pdf");
    EXPECT_EQ(folder.Read("y.csv"), "a;b\r\n");
    EXPECT_EQ(testsupport::PermissionBits(folder.File("y.csv")), 0600u & ~testsupport::CurrentUmask());
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), (std::vector<std::string>{"y.csv", "y.pdf"}));
}

TEST(AtomicFileSet, OneFailureWritesNone)
{
    // Each case: files to add in order (the bad one throws), with the old content checked after.
    const struct {
        const char *what;
        std::vector<std::string> names;
        std::string failing;
        int err;
    } cases[] = {
        {"missing folder last", {"y.pdf", "missing-dir/y.csv"}, "missing-dir/y.csv", ENOENT},
        {"missing folder first", {"missing-dir/y.csv", "y.pdf"}, "missing-dir/y.csv", ENOENT},
        {"folder in the way", {"y.pdf", "other.csv", "taken"}, "taken", EISDIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder{"tw-atomic-set"};
        folder.Write("y.pdf", "old pdf");
        fs::create_directory(folder.Path() / "taken");
        {
            platform::AtomicFileSet set;
            std::string message = "(no exception)";
            for (const std::string &name : c.names) {
                try {
                    set.Add(folder.File(name), "new " + name);
                } catch (const std::runtime_error &e) {
                    message = e.what();
                    break; // a command stops at its first error; the set goes out of scope uncommitted
                }
            }
            EXPECT_EQ(message, "Cannot write " + folder.File(c.failing) + ": " + std::strerror(c.err));
        }
        EXPECT_EQ(folder.Read("y.pdf"), "old pdf");
        EXPECT_EQ(testsupport::FolderNames(folder.Path()), (std::vector<std::string>{"taken", "y.pdf"}))
            << "no new or temporary file";
    }
}

TEST(AtomicFileSet, FailingDeviceStopsTheSetBeforeAnyFileIsReplaced)
{
    testsupport::TempFolder folder{"tw-atomic-set"};
    // A node of the full device in the test's own folder (never the system's): every write fails.
    if (!testsupport::MakeMemoryDevice(folder.File("full"), testsupport::MemoryDevice::Full))
        GTEST_SKIP() << "making a device node needs root";
    folder.Write("y.csv", "old csv");
    {
        platform::AtomicFileSet set;
        set.Add(folder.File("y.csv"), "new csv");
        set.Add(folder.File("full"), "report bytes");
        EXPECT_EQ(ThrowMessage([&] { set.Commit(); }),
                  "Cannot write " + folder.File("full") + ": " + std::strerror(ENOSPC));
    }
    EXPECT_EQ(folder.Read("y.csv"), "old csv");
    EXPECT_TRUE(testsupport::IsCharacterDevice(folder.File("full")));
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), (std::vector<std::string>{"full", "y.csv"}));
    // The single-file write says the same and leaves the device a device.
    const std::string full = folder.File("full");
    EXPECT_EQ(ThrowMessage([&] { platform::WriteFileAtomically(full, "x"); }),
              "Cannot write " + full + ": " + std::strerror(ENOSPC));
    EXPECT_TRUE(testsupport::IsCharacterDevice(full));
}
