// The files the program keeps for itself: replaced whole or not at all, and
// found in the home directory whatever directory a transfer left current.
#include "shell/files.h"

#include "file_limit.h"
#include "peer.h"
#include "resources/ids.h"
#include "shell/keymap.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Names in dir other than the expected ones: temporaries left behind.
std::vector<std::string> strays(const std::string &dir, const std::set<std::string> &expected)
{
    // Compares bare file names in this one directory and does not descend. An empty result means
    // nothing unexpected was left.
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir))
        if (!expected.count(e.path().filename().string()))
            found.push_back(e.path().filename().string());
    return found;
}

mode_t mode_of(const std::string &path)
{
    // The structure starts zeroed, so a path that cannot be read gives mode 0 and fails the
    // comparisons. The mask drops the file type and keeps the permission bits.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(WriteFileAtomically, ReplacesTheFileItNamesKeepingItsPermissions)
{
    fs::create_directories("w");
    // A known umask makes the expected mode exact: 0666 without 022 is 0644. A temporary made with
    // mkstemp would start at 0600, so the mode of a new file needs care of its own.
    mode_t mask = umask(022);
    ASSERT_TRUE(write_file_atomically("w/new", "fresh"));
    EXPECT_EQ(peer::readFile("w/new"), "fresh");
    EXPECT_EQ(mode_of("w/new"), 0644u) << "as a plain create under the umask";
    umask(mask);

    // The old text is longer, so writing in place without truncating would leave a tail. 0640
    // differs from the 0644 above, which shows that the mode is carried over.
    peer::writeFile("w/old", "the old contents, longer than the new");
    chmod("w/old", 0640);
    ASSERT_TRUE(write_file_atomically("w/old", "new"));
    EXPECT_EQ(peer::readFile("w/old"), "new");
    EXPECT_EQ(mode_of("w/old"), 0640u);

    // The link's target is relative to w, not to the current directory. A rename onto the link
    // itself would turn it into a plain file and leave w/old unchanged.
    fs::create_symlink("old", "w/link");
    ASSERT_TRUE(write_file_atomically("w/link", "through the link"));
    EXPECT_TRUE(fs::is_symlink("w/link"));
    EXPECT_EQ(peer::readFile("w/old"), "through the link");
    EXPECT_EQ(strays("w", {"new", "old", "link"}), std::vector<std::string>{});
}

TEST(WriteFileAtomically, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    fs::create_directories("f/busy");
    peer::writeFile("f/busy/inside", "");
    peer::writeFile("f/target", "old and whole");
    // A fileLimit of 0 means no limit is set. The new text has 24 bytes, so a limit of 5 stops the
    // write part way.
    const struct { const char *what; std::string path; size_t fileLimit; } cases[] = {
        {"the disk fills up", "f/target", 5},
        {"the temporary cannot be created", "f/missing/target", 0},
        {"the rename fails (a directory is in the way)", "f/busy", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FileSizeLimit> full;
        if (c.fileLimit) {
            full.emplace(c.fileLimit);
            ASSERT_TRUE(full->ok());
        }
        EXPECT_FALSE(write_file_atomically(c.path, "new contents, never seen"));
        // The limit holds for the whole process, so it is lifted before the checks run.
        full.reset();
        EXPECT_EQ(peer::readFile("f/target"), "old and whole");
        EXPECT_TRUE(fs::is_directory("f/busy"));
        EXPECT_EQ(strays("f", {"busy", "target"}), std::vector<std::string>{});
    }
}

// A YModem receive into another directory leaves that directory current;
// the logs and a key map named without a directory still go to the home.
TEST(HomeFiles, StayInTheHomeAfterAReceiveIntoAnotherDirectory)
{
    peer::Watchdog dog(60);
    // Taken before the transfer, because the receive changes the current directory.
    const std::string home = fs::current_path().string();
    peer::Link link;
    ASSERT_TRUE(link.open());
    const std::string out = link.dir + "/out", in = link.dir + "/in";
    fs::create_directories(out);
    fs::create_directories(in);
    peer::writeFile(out + "/hello.txt", "hello");
    peer::Program prog;
    HWND client = prog.client();
    ASSERT_NE(client, 0u);
    peer::Process sb;
    ASSERT_TRUE(peer::startLrzsz(sb, link, {"sb", "hello.txt"}, out));
    prog.transfer(IDM_RECV_YMODEM, {}, in, 13);
    EXPECT_EQ(sb.wait(30000), 0) << peer::readFile(link.dir + "/sb.log");
    ASSERT_EQ(peer::readFile(in + "/hello.txt"), "hello");
    // The rest depends on this: had the directory not moved, files opened relative to it would
    // land in the home as well and prove nothing.
    ASSERT_EQ(fs::current_path().string(), in) << "the receive left its directory current";

    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_LOG_SESSION), nullptr);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_LOG_KEYBOARD), nullptr);
    // Bytes from the far end reach the log only once the program handles its input, hence the wait
    // below that keeps messages running.
    int far = open(link.b.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    EXPECT_EQ(write(far, "after", 5), 5);
    close(far);
    EXPECT_TRUE(pmtest::runUntil(
        [&] { return peer::readFile(home + "/session.log") == "\nafter"; }, 5000))
        << peer::readFile(home + "/session.log");
    pmtest::typeKeys(client, "q");
    EXPECT_TRUE(pmtest::runUntil(
        [&] { return peer::readFile(home + "/wm_char.log").find("  q\n") != std::string::npos; }, 5000))
        << peer::readFile(home + "/wm_char.log");

    snprintf(kb.f1, sizeof kb.f1, "saved");
    pmtest::answerFileDlg({"bare.kbd"});
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_SAVE_KEYMAP), nullptr);
    EXPECT_EQ(peer::readFile(home + "/bare.kbd").size(), 1476u);
    // With f1 emptied, the text can only come back from the file. The dialog's answer is set
    // before the command, because WinSendMsg returns only when the command has been handled.
    kb.f1[0] = 0;
    pmtest::answerFileDlg({"bare.kbd"});
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_LOAD_KEYMAP), nullptr);
    EXPECT_STREQ(kb.f1, "saved");
    ASSERT_FALSE(pmtest::shownFileDlgs().empty());
    EXPECT_EQ(pmtest::shownFileDlgs().back().initial, home + "/bare.kbd")
        << "the key-map dialog starts in the home";

    // The other half of the proof: no log or key map was written beside the received file.
    EXPECT_EQ(strays(in, {"hello.txt"}), std::vector<std::string>{});
}

}  // namespace
