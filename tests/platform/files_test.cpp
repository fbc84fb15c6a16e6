// The file pieces of the platform layer: the descriptor owner, the atomic file write, opening a file
// to read, the program's own folder and the listing check of the sysfs helpers.
#include "../support/SystemHelpers.h"
#include "../support/TempFolder.h"
#include "../support/ThrowMessage.h"
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/InputFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SysfsTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

using platform::FileDescriptor;

namespace {

// A read-only folder, made writable again on the way out so the temporary folder can go.
class ReadOnlyFolder {
public:
    // Owner read and execute without write: entries can no longer be created, renamed or removed
    // in the folder, but files inside can still be opened.
    explicit ReadOnlyFolder(fs::path path) : m_path(std::move(path))
    {
        fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Restores full owner rights so the temporary folder can delete its contents afterwards.
    ~ReadOnlyFolder() { fs::permissions(m_path, fs::perms::owner_all); }

private:
    fs::path m_path;
};

// Each test gets its own temporary folder holding a one-byte file "data"; every OpenOne call opens
// a new raw descriptor on it that the caller must own or close.
class FileDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override { folder.Write("data", "x"); }
    int OpenOne() const { return testsupport::OpenForReading(folder.File("data")); }

    testsupport::TempFolder folder{"tw-fd"};
};

} // namespace

TEST_F(FileDescriptorTest, EmptyOwnerHoldsNothing)
{
    // A default owner holds -1, and every query and close on it is harmless.
    FileDescriptor fd;
    EXPECT_FALSE(fd);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(fd.get(), -1);
    EXPECT_EQ(fd.release(), -1);
    EXPECT_EQ(fd.Close(), 0) << "closing nothing is no error";
    fd.reset(); // and no crash either
    // Constructing from -1 also yields an empty owner.
    EXPECT_FALSE(FileDescriptor(-1));
}

TEST_F(FileDescriptorTest, ClosesOnDestructionAndReset)
{
    int number = -1;
    {
        // The owner's scope ends at the brace, so the check after it sees the destructor's close.
        FileDescriptor fd(OpenOne());
        number = fd.get();
        ASSERT_TRUE(fd);
        EXPECT_TRUE(testsupport::IsOpenDescriptor(number));
    }
    EXPECT_FALSE(testsupport::IsOpenDescriptor(number)) << "the destructor closes";

    FileDescriptor fd(OpenOne());
    const int first = fd.get();
    // second is a raw descriptor with no owner until reset takes it over.
    const int second = OpenOne();
    fd.reset(second);
    EXPECT_FALSE(testsupport::IsOpenDescriptor(first)) << "reset closes the old descriptor";
    EXPECT_TRUE(testsupport::IsOpenDescriptor(second));
    EXPECT_EQ(fd.get(), second);
    fd.reset();
    EXPECT_FALSE(testsupport::IsOpenDescriptor(second));
    EXPECT_FALSE(fd);
}

TEST_F(FileDescriptorTest, ReleaseHandsOwnershipBack)
{
    FileDescriptor fd(OpenOne());
    // After release the caller owns the number; the owner no longer closes it.
    const int number = fd.release();
    EXPECT_FALSE(fd);
    fd.reset(); // owns nothing: the released descriptor stays open
    EXPECT_TRUE(testsupport::IsOpenDescriptor(number));
    // Ownership is handed to a new owner, whose Close closes the descriptor and returns 0.
    FileDescriptor again(number);
    EXPECT_EQ(again.Close(), 0);
    EXPECT_FALSE(testsupport::IsOpenDescriptor(number));
}

TEST_F(FileDescriptorTest, MovesTransferOwnership)
{
    FileDescriptor a(OpenOne());
    const int number = a.get();
    // Move construction leaves the source empty, so the descriptor is closed only once.
    FileDescriptor b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), number);

    FileDescriptor c(OpenOne());
    const int other = c.get();
    // Move assignment closes the target's previous descriptor before taking the new one.
    c = std::move(b);
    EXPECT_FALSE(testsupport::IsOpenDescriptor(other)) << "the target's own descriptor is closed";
    EXPECT_EQ(c.get(), number);
    EXPECT_TRUE(testsupport::IsOpenDescriptor(number));

    // The reference makes the next line a move of c into itself, which must neither close nor lose
    // the descriptor.
    FileDescriptor &self = c;
    c = std::move(self);
    EXPECT_EQ(c.get(), number) << "a self-move keeps the descriptor open";
    EXPECT_TRUE(testsupport::IsOpenDescriptor(number));
}

TEST_F(FileDescriptorTest, CloseReportsTheSystemError)
{
    const int number = OpenOne();
    FileDescriptor first(number);
    EXPECT_EQ(first.Close(), 0);
    EXPECT_FALSE(first);
    // A number that is no longer open: the close fails, and the owner is empty afterwards anyway.
    FileDescriptor stale(number);
    EXPECT_EQ(stale.Close(), EBADF);
    EXPECT_FALSE(stale);
}

TEST(AtomicFile, NewFileGetsItsContentAndPermissions)
{
    testsupport::TempFolder folder{"tw-atomic"};
    // Expected permissions are the requested mode with the umask bits removed: with umask 077,
    // 0644 becomes 0600; with 022, 0640 stays 0640.
    const unsigned mask = testsupport::CurrentUmask();
    const struct {
        const char *name;
        std::string bytes;
        unsigned mode;
    } cases[] = {
        {"private.conf", "Secret=1\n", 0600},
        {"shared.csv", "a;b\r\n1;2\r\n", 0644},
        {"group.txt", "x", 0640},
        {"empty", "", 0644},
        {"binary", std::string("\0\xff\n\r", 4) + std::string(1 << 20, 'z'), 0600},
    };
    // The binary case holds a NUL, 0xFF, a newline and a carriage return plus 1 MiB of 'z': the
    // bytes must come back unchanged, with no text conversion and no truncation of a large write.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::WriteFileAtomically(folder.File(c.name), c.bytes, c.mode);
        EXPECT_EQ(folder.Read(c.name), c.bytes);
        EXPECT_EQ(testsupport::PermissionBits(folder.File(c.name)), c.mode & ~mask);
    }
    // The default mode.
    platform::WriteFileAtomically(folder.File("default"), "d");
    // Without a mode argument the file gets 0644 less the umask.
    EXPECT_EQ(testsupport::PermissionBits(folder.File("default")), 0644u & ~mask);
    // The sorted listing holds exactly the six targets, so each write's temporary file has been
    // renamed into place or removed.
    EXPECT_EQ(testsupport::FolderNames(folder.Path()),
              (std::vector<std::string>{"binary", "default", "empty", "group.txt", "private.conf", "shared.csv"}))
        << "no temporary file is left behind";
}

TEST(AtomicFile, ReplacesAnExistingFileWhole)
{
    testsupport::TempFolder folder{"tw-atomic"};
    // 10000 bytes are replaced by 5: the new file must hold no tail of the old content.
    folder.Write("report.csv", std::string(10000, 'o'));
    platform::WriteFileAtomically(folder.File("report.csv"), "short");
    EXPECT_EQ(folder.Read("report.csv"), "short") << "no tail of the longer old content";
    platform::WriteFileAtomically(folder.File("report.csv"), "shorter still", 0600);
    EXPECT_EQ(folder.Read("report.csv"), "shorter still");
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), std::vector<std::string>{"report.csv"});
}

TEST(AtomicFile, FailureKeepsTheOldContentAndLeavesNoTemporaryFile)
{
    testsupport::TempFolder folder{"tw-atomic"};
    // The target is a folder: the temporary file is written, the rename fails and it is removed.
    fs::create_directory(folder.Path() / "taken");
    // Renaming a file over a folder fails with EISDIR; the error text is "Cannot write <path>:
    // <system message>".
    const std::string taken = folder.File("taken");
    EXPECT_EQ(ThrowMessage([&] { platform::WriteFileAtomically(taken, "bytes"); }),
              "Cannot write " + taken + ": " + std::strerror(EISDIR));
    // The folder is untouched, and the listing shows that the temporary file was removed after the
    // failed rename.
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), std::vector<std::string>{"taken"});

    // A folder that does not exist.
    const std::string missing = folder.File("nowhere/file.txt");
    // The parent folder is missing, so no temporary file can be created there and the error is
    // ENOENT.
    EXPECT_EQ(ThrowMessage([&] { platform::WriteFileAtomically(missing, "bytes"); }),
              "Cannot write " + missing + ": " + std::strerror(ENOENT));
    // The thrown type is std::runtime_error.
    EXPECT_THROW(platform::WriteFileAtomically(missing, "bytes"), std::runtime_error);

    // An existing file whose temporary name would be too long for the folder: the old content stays.
    const std::string longName(250, 'n');
    folder.Write(longName, "old content\n");
    const std::string existing = folder.File(longName);
    EXPECT_EQ(ThrowMessage([&] { platform::WriteFileAtomically(existing, "new content\n"); }),
              "Cannot write " + existing + ": " + std::strerror(ENAMETOOLONG));
    EXPECT_EQ(folder.Read(longName), "old content\n");
    // In the sorted listing the name of n's comes before "taken"; no temporary file is left.
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), (std::vector<std::string>{longName, "taken"}));
}

TEST(AtomicFile, ReadOnlyFolderKeepsTheOldFile)
{
    // Root is not stopped by the folder's permission bits, so the expected failure would not
    // happen.
    if (testsupport::RunningAsRoot())
        GTEST_SKIP() << "root writes into a read-only folder";
    testsupport::TempFolder folder{"tw-atomic"};
    const std::string kept = folder.File("settings.conf");
    // Written while the folder is still writable, so there is an old file to keep.
    platform::WriteFileAtomically(kept, "old content\n", 0600);
    {
        ReadOnlyFolder readOnly(folder.Path());
        // Creating the temporary file in the read-only folder fails with EACCES, before the old
        // file is touched.
        EXPECT_EQ(ThrowMessage([&] { platform::WriteFileAtomically(kept, "new content\n", 0600); }),
                  "Cannot write " + kept + ": " + std::strerror(EACCES));
    }
    EXPECT_EQ(folder.Read("settings.conf"), "old content\n");
    EXPECT_EQ(testsupport::FolderNames(folder.Path()), std::vector<std::string>{"settings.conf"});
}

TEST(InputFile, AFolderIsRefusedByNameOtherFailuresAreLeftToTheReader)
{
    testsupport::TempFolder dir;
    // Three bytes with a NUL in the middle, to show the stream reads in binary mode.
    dir.Write("data.bin", std::string("a\0b", 3));
    fs::create_directory(dir.File("folder"));
    // A symlink to a folder is refused just like the folder itself.
    fs::create_directory_symlink(dir.File("folder"), dir.File("link"));

    std::ifstream in = platform::OpenInputFile(dir.File("data.bin"));
    ASSERT_TRUE(in.is_open());
    // Reading through istreambuf_iterator keeps every byte, the NUL included.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("a\0b", 3)) << "read as bytes";
    // Both the folder and the link to it throw NotAFileError with "<path> is a folder", from
    // OpenInputFile and from RefuseFolder alike.
    for (const char *name : {"folder", "link"}) {
        EXPECT_EQ(ThrowMessage<platform::NotAFileError>([&] { platform::OpenInputFile(dir.File(name)); }),
                  dir.File(name) + " is a folder");
        EXPECT_EQ(ThrowMessage<platform::NotAFileError>([&] { platform::RefuseFolder(dir.File(name)); }),
                  dir.File(name) + " is a folder");
    }
    // A missing file gives a closed stream instead of an exception, so the caller reports the
    // failure.
    EXPECT_FALSE(platform::OpenInputFile(dir.File("missing")).is_open()) << "no exception: the reader's own message";
    // RefuseFolder lets a missing path pass without throwing.
    EXPECT_EQ(ThrowMessage([&] { platform::RefuseFolder(dir.File("missing")); }), "(no exception)");
}

TEST(ProgramFolder, IsTheFolderOfTheRunningTest)
{
    // The path of the running binary: absolute, a regular file, and named after this test target.
    const fs::path exe = platform::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "platform_files_test");
    EXPECT_TRUE(fs::is_regular_file(exe));
    EXPECT_EQ(platform::ExecutableFolder(), exe.parent_path());
    // equivalent compares the files themselves, so a different spelling of the build folder in
    // TW_BIN_DIR still matches.
    EXPECT_TRUE(fs::equivalent(platform::ExecutableFolder(), TW_BIN_DIR));
}

TEST(SysfsTree, CanListTellsReadableFolders)
{
    testsupport::TempFolder folder{"tw-list"};
    fs::create_directory(folder.Path() / "open");
    EXPECT_TRUE(platform::sysfs::CanList(folder.File("open")));
    EXPECT_FALSE(platform::sysfs::CanList(folder.File("missing")));
    fs::create_directory(folder.Path() / "closed");
    // With no permissions at all the folder cannot be listed; the result is kept before
    // permissions are restored, so the temporary folder can always be removed.
    fs::permissions(folder.Path() / "closed", fs::perms::none);
    const bool closedListable = platform::sysfs::CanList(folder.File("closed"));
    fs::permissions(folder.Path() / "closed", fs::perms::owner_all);
    // Root can list the closed folder anyway, so the result is only checked for other users.
    if (!testsupport::RunningAsRoot()) {
        EXPECT_FALSE(closedListable);
    }
}
