// A transfer the host starts while the terminal is idle: sz on the far end
// of the line delivers its file without a menu command, into the directory
// corvane.conf names, with the request kept off the screen; with the
// setting off or the question answered No nothing is received.  And the
// recogniser itself on byte streams cut at every place.
#include "shell/autostart.h"
#include "shell/conf.h"
#include "shell/corvane.h"
#include "transfer/session.h"

#include "tests/peer.h"
#include "tests/screen_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class AutoStart : public ::testing::Test {
protected:
    // The source and destination directories are emptied first, so a hello.txt left by an earlier
    // test cannot pass for a delivered one.
    void SetUp() override
    {
        pmtest::instantSleeps(true);
        home = fs::current_path().string();
        src = home + "/src";
        dst = home + "/dst";
        fs::remove_all(src);
        fs::remove_all(dst);
        fs::create_directories(src);
        fs::create_directories(dst);
        ASSERT_TRUE(link.open());
        peer::writeFile(src + "/hello.txt", data);
    }
    // The program is stopped before the global screen is reset. The two removes use relative
    // names, so the working directory must be home again first.
    void TearDown() override
    {
        corvane_stop();
        vs = vscreen();
        ASSERT_EQ(chdir(home.c_str()), 0);
        remove("corvane.conf");
        remove("CORVANE.INI");
    }
    // The configuration is written before corvane_start so that it applies from the start. The
    // closing runUntil has a condition that is never true: it simply pumps messages for 100 ms.
    void start(const std::string &conf_text)
    {
        peer::writeFile("corvane.conf", conf_text);
        client = corvane_start();
        ASSERT_NE(client, 0u);
        // Only notes that the directory dialog appeared. A test whose directory is already settled
        // expects this to stay false.
        pmtest::onDialog(14, [this](HWND) { asked_for_dir = true; });
        pmtest::runUntil([] { return false; }, 100);
    }
    void start_sz() { ASSERT_TRUE(peer::startLrzsz(sz, link, {"sz", "hello.txt"}, src)); }

    std::string home, src, dst;
    const std::string data = "a file the host sent\r\n";
    peer::Link link;
    peer::Process sz;
    HWND client = 0;
    bool asked_for_dir = false;
};

TEST_F(AutoStart, SzOnTheFarEndDeliversItsFileWithoutAMenuCommand)
{
    peer::Watchdog dog(60);
    start("receive_dir = " + dst + "\ntransfer_beeps = no\n");
    start_sz();
    // Taken before messages are pumped for the transfer, so the later comparison counts only beeps
    // made while receiving.
    size_t beeps = pmtest::beeps().size();
    ASSERT_TRUE(pmtest::runUntil([&] { return peer::readAnyCase(dst, "hello.txt") == data; }, 20000));
    EXPECT_EQ(sz.wait(20000), 0);
    EXPECT_FALSE(asked_for_dir);
    // "B00" is the readable part of the request "**", 0x18, "B00", so finding it on the screen
    // means the request leaked through.
    EXPECT_EQ(screen_text().find("B00"), std::string::npos) << "the request is not shown";
    EXPECT_EQ(pmtest::beeps().size(), beeps) << "transfer_beeps = no";
}

TEST_F(AutoStart, NothingIsReceivedWhenTheSettingIsOffOrTheQuestionIsAnsweredNo)
{
    peer::Watchdog dog(60);
    start("receive_dir = " + dst + "\nzmodem_autostart = off\n");
    start_sz();
    // Nothing is expected to happen, so there is no event to wait for: the full three seconds pass
    // before the screen and the directory are checked.
    pmtest::runUntil([] { return false; }, 3000);
    EXPECT_NE(screen_text().find("B00"), std::string::npos) << "left alone, the request is shown";
    EXPECT_EQ(transfer_mode, 0);
    sz.wait(0);
    corvane_stop();
    EXPECT_TRUE(fs::is_empty(dst));

    // The list of boxes is never cleared here, so the question is recognised by the count growing
    // past this value.
    size_t boxes = pmtest::shownMessageBoxes().size();
    // The answer is set before the program starts, because the question may come up as soon as
    // messages are pumped.
    pmtest::answerMessageBox(MBID_NO);
    // Here sz starts before the program does, so this half calls corvane_start itself instead of
    // using start().
    ASSERT_TRUE(peer::startLrzsz(sz, link, {"sz", "hello.txt"}, src));
    peer::writeFile("corvane.conf", "receive_dir = " + dst + "\nzmodem_autostart = ask\n");
    client = corvane_start();
    ASSERT_TRUE(pmtest::runUntil([&] { return pmtest::shownMessageBoxes().size() > boxes; }, 5000));
    EXPECT_NE(pmtest::shownMessageBoxes().back().text.find("ZModem"), std::string::npos);
    pmtest::runUntil([] { return false; }, 1000);
    EXPECT_TRUE(fs::is_empty(dst));
    EXPECT_EQ(screen_text().find("B00"), std::string::npos);
}

TEST_F(AutoStart, KermitSendOnTheFarEndIsReceivedIntoTheLastChosenDirectory)
{
    peer::Watchdog dog(60);
    start("");
    xf_last_receive_dir = dst;  // as a receive's directory dialog leaves it
    peer::Process ck;
    // Kermit takes the far end of the link and runs without an init file. The final exit in the
    // command list ends the process, which the wait for its status below depends on.
    std::string cmd = "set line " + link.b +
                      ", set speed 115200, set carrier-watch off, set flow none, set file type binary, "
                      "set transfer mode manual, send hello.txt, exit";
    ASSERT_TRUE(ck.start({"kermit", "-Y", "-B", "-H", "-C", cmd}, "", src, link.dir + "/ckermit.log"));
    ASSERT_TRUE(pmtest::runUntil([&] { return peer::readAnyCase(dst, "hello.txt") == data; }, 20000));
    EXPECT_EQ(ck.wait(20000), 0);
    EXPECT_FALSE(asked_for_dir);
    // A global that TearDown does not reset. Left set, it would give a later test a directory it
    // never chose.
    xf_last_receive_dir.clear();
}

// Streams and what the screen must get of them; cut at every place.
struct WatchCase {
    const char *name;
    // shown is everything the screen must get, including bytes held back for a while that turned
    // out to be no request.
    std::string in, shown;
    request_watch::kind found;
};

TEST(RequestWatch, RecognisesRequestsAndShowsEverythingElse)
{
    // The literals are split after \x18 and \x01 because B and 0 are hex digits and would be read
    // as part of the escape. In "a request after stars" only the last two of the three stars
    // belong to the request, so one is shown.
    const WatchCase cases[] = {
        {"zmodem", "rz\r**\x18" "B00000000000000\r\n", "rz\r", request_watch::zmodem},
        {"stars that are no request", "a ** b ***x", "a ** b ***x", request_watch::none},
        {"a request after stars", "***\x18" "B00", "*", request_watch::zmodem},
        {"kermit at a line start", "login\r\n\x01" "0 S~* @-#Y3~^>J)0___", "login\r\n", request_watch::kermit},
        {"kermit at the very start", "\x01" "5 Sxyz", "", request_watch::kermit},
        {"no kermit inside a line", "x\x01" "0 S", "x\x01" "0 S", request_watch::none},
        {"another packet type", "\r\x01" "0 D", "\r\x01" "0 D", request_watch::none},
    };
    for (const WatchCase &c : cases) {
        // A cut at 0 ends a tick before the first byte. A cut equal to the length is never reached
        // inside the loop, which gives the uncut run as well.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            request_watch w;
            std::string shown;
            request_watch::kind found = request_watch::none;
            for (size_t i = 0; i < c.in.size() && !found; ++i) {
                if (i == cut)
                    w.tick_end(shown);  // one tick's end: a request straddling it still counts
                found = w.feed(c.in[i], shown);
            }
            // One tick end may still hold back what could be the beginning of a request. A second
            // with no byte in between must release it, so that shown is complete when compared.
            if (!found) {
                w.tick_end(shown);
                w.tick_end(shown);
            }
            EXPECT_EQ(found, c.found) << c.name << " cut at " << cut;
            EXPECT_EQ(shown, c.shown) << c.name << " cut at " << cut;
        }
    }
    request_watch off;
    off.zmodem_mode = autostart_mode::off;
    std::string shown;
    for (char ch : std::string("**\x18" "B00"))
        EXPECT_EQ(off.feed(ch, shown), request_watch::none);
    // No tick_end is called here: with the mode off, the bytes must pass straight through without
    // being held.
    EXPECT_EQ(shown, "**\x18" "B00");
}

}  // namespace
