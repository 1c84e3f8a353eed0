// The shared transfer framework: CRC-16, the receive wait with its message
// handling, creation of received files, the forced line format.
#include "transfer/crc.h"
#include "transfer/session.h"

#include "platform/pmtest.h"
#include "tests/ptyline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

TEST(Crc, KnownValues)
{
    struct { std::string data; unsigned short crc; } cases[] = {
        {"", 0},
        {"123456789", 0x31c3},
        {std::string(128, '\0'), 0},
        {"A", 0x58e5},
    };
    for (auto &c : cases)
        EXPECT_EQ(doCRC(c.data.data(), (unsigned short)c.data.size()), c.crc) << c.data;
}

// The definition, a bit at a time: the table and doCRC must agree with it.
unsigned short bitwiseCrc(const std::string &data)
{
    unsigned crc = 0;
    for (unsigned char c : data) {
        crc ^= (unsigned)c << 8;
        for (int b = 0; b < 8; b++)
            crc = ((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1) & 0xffff;
    }
    return (unsigned short)crc;
}

TEST(Crc, TableAndRoutineMatchTheBitwiseDefinition)
{
    EXPECT_EQ(crctab[1], 0x1021);
    EXPECT_EQ(crctab[8], 0x8108);
    EXPECT_EQ(crctab[128], 0x9188);
    EXPECT_EQ(crctab[255], 0x1ef0);
    std::string all;
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(crctab[i], bitwiseCrc(std::string(1, (char)i))) << i;
        all += (char)i;
    }
    std::string block = all + all + all + all;  // 1024 bytes, as in a long block
    EXPECT_EQ(doCRC(block.data(), (unsigned short)block.size()), bitwiseCrc(block));
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class RecvFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::filesystem::current_path();
        dir = home / "recv";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "sub");
        std::filesystem::current_path(dir / "sub");
    }
    void TearDown() override { std::filesystem::current_path(home); }
    std::filesystem::path home, dir;
};

// Received data go through the handle; complete() gives them the name.
void receive(xfrecvfile &f, const char *data)
{
    ASSERT_TRUE(f);
    fputs(data, f.fp());
    EXPECT_TRUE(f.complete());
}

TEST_F(RecvFile, OnlyTheLastComponentLandsInTheCurrentDirectory)
{
    struct { const char *sent, *bare; } cases[] = {
        {"../../x", "x"},
        {"/etc/passwd", "passwd"},
        {"DIR\\SUB\\REPORT.TXT", "REPORT.TXT"},
        {"C:NAME", "NAME"},
        {"plain", "plain"},
    };
    for (auto &c : cases) {
        char bare[260];
        xfrecvfile f = xfCreateRecvFile(AT_FDCWD, c.sent, bare);
        receive(f, "data");
        EXPECT_STREQ(bare, c.bare);
        EXPECT_EQ(slurp((dir / "sub" / c.bare).string()), "data") << c.sent;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"), {}), 5);
}

// The command line's receive directory is a descriptor: files land there
// whatever directory is current, under the same rules.
TEST_F(RecvFile, ADirectoryDescriptorTakesThePlaceOfTheCurrentDirectory)
{
    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirfd, 0);
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
    char bare[260];
    xfrecvfile f = xfCreateRecvFile(dirfd, "../up/REPORT.TXT", bare);
    close(dirfd);  // the handle keeps a descriptor of its own
    receive(f, "data");
    EXPECT_STREQ(bare, "REPORT.TXT");
    EXPECT_EQ(slurp((dir / "REPORT.TXT").string()), "data");
    EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "REPORT.TXT"));
    dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_FALSE(xfCreateRecvFile(dirfd, "link", bare));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    close(dirfd);
}

TEST_F(RecvFile, RefusesNamesThatAreNoFileName)
{
    for (const char *sent : {"", ".", "..", "dir/", "a/..", "bad\x01name", "tab\tname", "del\x7f"}) {
        char bare[260];
        EXPECT_FALSE(xfCreateRecvFile(AT_FDCWD, sent, bare)) << "'" << sent << "'";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"), {}), 0);
}

// Whatever the transfer does, an existing file is whole: the old one until
// the new one is complete, and never the partial data of a stopped one.
// A name nobody had keeps what came.
TEST_F(RecvFile, AnExistingFileStaysWholeUntilTheNewOneIsComplete)
{
    const struct {
        const char *name;
        bool existed, completes;
        const char *after;  // the name's content afterwards; null: no file
    } cases[] = {
        {"replaced", true, true, "new"},
        {"stopped", true, false, "a longer old content"},
        {"new", false, true, "new"},
        {"new-stopped", false, false, "new"},
    };
    for (const auto &c : cases) {
        if (c.existed)
            std::ofstream(c.name) << "a longer old content";
        char bare[260];
        xfrecvfile f = xfCreateRecvFile(AT_FDCWD, c.name, bare);
        ASSERT_TRUE(f) << c.name;
        fputs("new", f.fp());
        fflush(f.fp());
        EXPECT_EQ(slurp(c.name), c.existed ? "a longer old content" : "") << c.name << ": while receiving";
        if (c.completes)
            EXPECT_TRUE(f.complete()) << c.name;
        else
            f.stop();
        EXPECT_EQ(slurp(c.name), c.after) << c.name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"), {}), 4)
        << "no temporary file is left";
}

TEST_F(RecvFile, NeverWritesThroughALinkOrIntoAnythingButAFile)
{
    char bare[260];
    std::ofstream((dir / "target").string()) << "keep";
    std::filesystem::create_symlink(dir / "target", "link");
    std::filesystem::create_symlink(dir / "nowhere", "dangling");
    std::filesystem::create_hard_link(dir / "target", "hard");
    EXPECT_FALSE(xfCreateRecvFile(AT_FDCWD, "link", bare));
    EXPECT_FALSE(xfCreateRecvFile(AT_FDCWD, "dangling", bare));
    EXPECT_FALSE(xfCreateRecvFile(AT_FDCWD, "hard", bare)) << "a second link to a file elsewhere";
    EXPECT_EQ(slurp((dir / "target").string()), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

    std::ofstream("readonly") << "keep";
    std::filesystem::permissions("readonly", std::filesystem::perms::owner_read);
    if (access("readonly", W_OK) != 0) {  // root may write anything
        EXPECT_FALSE(xfCreateRecvFile(AT_FDCWD, "readonly", bare));
    }

    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    EXPECT_FALSE(xfCreateRecvFile(AT_FDCWD, "fifo", bare)) << "a FIFO is no file to receive into";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"), {}), 5);
}

// A port on a pseudo-terminal whose master the test holds.
class Wait : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(line.path.empty());
        write_ports_conf({{1, &line}});
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        xf_abort = 0;
        port = std::make_unique<comport>();
        ASSERT_EQ(port->OpenComPort(0), 0);
        ASSERT_EQ(port->GetStatus(), 1);
    }
    void TearDown() override
    {
        port.reset();
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            ;
        WinDestroyMsgQueue(hmq);
    }
    void put(const std::string &s) { ASSERT_EQ(write(line.master, s.data(), s.size()), (ssize_t)s.size()); }

    PtyLine line;
    HAB hab = 0;
    HMQ hmq = 0;
    std::unique_ptr<comport> port;
};

TEST_F(Wait, BytesComeBackAsRXCGivesThemAndSilenceGivesNoByte)
{
    put(std::string("\x06\xfe", 2));
    EXPECT_EQ(xfGetRXC(hab, port.get(), 2), 0x06);
    EXPECT_EQ(xfGetRXC(hab, port.get(), 2), (int)(signed char)0xfe);
    EXPECT_EQ(xfGetRXC(hab, port.get(), 1), XF_NOBYTE);
    EXPECT_EQ(xf_abort, 0);
}

TEST_F(Wait, AWaitingByteIsReturnedEvenAfterStopThenTheWaitEnds)
{
    put("A");
    xf_abort = 1;
    EXPECT_EQ(xfGetRXC(hab, port.get(), 30), 'A');
    // With the flag set and nothing waiting, the next poll ends the wait
    // long before its 30 s (the test's own time-out would catch a hang).
    EXPECT_EQ(xfGetRXC(hab, port.get(), 30), XF_NOBYTE);
}

TEST_F(Wait, QuitEndsTheWaitAndStaysQueued)
{
    WinPostMsg(0, WM_QUIT, 0, 0);
    put("B");
    EXPECT_EQ(xfGetRXC(hab, port.get(), 30), XF_NOBYTE);
    EXPECT_EQ(xf_abort, 1);
    QMSG q;
    ASSERT_TRUE(WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
}

// The Stop button of a real progress dialog reaches the wait through the
// message it pumps, one message per poll.
TEST_F(Wait, StopButtonEndsTheWait)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, xfDlgProc, 0, 12, nullptr);
    ASSERT_NE(dlg, 0u);
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(XF_STOP), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    EXPECT_EQ(xfGetRXC(hab, port.get(), 30), XF_NOBYTE);
    EXPECT_EQ(xf_abort, 1);
    EXPECT_TRUE(WinIsWindowVisible(dlg)) << "Stop keeps the dialog open";
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(999), 0);
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    WinDestroyWindow(dlg);
}

TEST_F(Wait, LineFormatIsForcedAndRestored)
{
    struct { xforder order; int flowAfter; } cases[] = {
        {XF_FORMAT_THEN_FLOW, 0}, {XF_FLOW_THEN_FORMAT, 0}, {XF_FORMAT_ONLY, 2}};
    for (auto &c : cases) {
        port->SetDataFormat(7, 2, 2);
        port->SetFlow(2);
        xfline saved;
        xfForceLine(port.get(), &saved, c.order);
        EXPECT_EQ(port->GetWord(), 8);
        EXPECT_EQ(port->GetParity(), 0);
        EXPECT_EQ(port->GetStop(), 2);
        EXPECT_EQ(port->GetFlow(), c.flowAfter);
        port->SetFlow(1);  // what a transfer must not leave behind
        xfRestoreLine(port.get(), &saved);
        EXPECT_EQ(port->GetWord(), 7);
        EXPECT_EQ(port->GetParity(), 2);
        EXPECT_EQ(port->GetStop(), 2);
        EXPECT_EQ(port->GetFlow(), c.order == XF_FORMAT_ONLY ? 1 : 2);
    }
}

}  // namespace
