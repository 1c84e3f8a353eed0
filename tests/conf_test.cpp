// corvane.conf: reading every option, warnings and defaults for a damaged
// file, saving with the user's comments, order and unknown lines kept, and
// the Preferences dialog in the real window.
#include "shell/conf.h"
#include "shell/corvane.h"

#include "platform/pmtest.h"
#include "resources/ids.h"
#include "transfer/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each test writes corvane.conf into the working directory, calls loadconf, and checks the global
// conf. Some also check where the values end up: the scrollback limit in vs, the beeps flag in
// xf_prefs and the names xfLineName gives. What saveconf does is judged by the text of the file
// read back. conf outlives a test, so the fixture deletes the file and resets the struct after
// each one. The dialog test also starts the real program and has to stop it itself.
std::string slurp(const char *path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is closed by the end of the statement and loadconf can
// read it at once. Opening truncates, so nothing of an earlier file remains.
void spit(const char *path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class Conf : public ::testing::Test {
protected:
    // This resets conf alone. The copies in vs and xf_prefs keep the last loaded values until
    // loadconf runs again.
    void TearDown() override
    {
        remove("corvane.conf");
        conf = conf_options();
    }
};

TEST_F(Conf, EveryOptionIsReadAndTakesEffect)
{
    // Each value differs from its default, so an option that was skipped would show. The spellings
    // vary on purpose: OFF in capitals, and no, off and false for the yes-or-no options.
    spit("corvane.conf",
         "scrollback = 500\n"
         "zmodem_autostart = ask\n"
         "kermit_autostart = OFF\n"
         "transfer_beeps = no\n"
         "reconnect = off\n"
         "receive_dir = /tmp/in coming  # spaces inside stay\n"
         "upper_case_names = false\n");
    loadconf();
    EXPECT_EQ(conf.scrollback, 500);
    EXPECT_EQ(conf.zmodem_autostart, autostart_mode::ask);
    EXPECT_EQ(conf.kermit_autostart, autostart_mode::off);
    EXPECT_FALSE(conf.transfer_beeps);
    EXPECT_FALSE(conf.reconnect);
    EXPECT_EQ(conf.receive_dir, "/tmp/in coming");
    EXPECT_FALSE(conf.upper_case_names);
    // From here the checks look past conf, at the code that uses the values.
    EXPECT_EQ(vs.scrollback.limit(), 500);
    EXPECT_FALSE(xf_prefs.beeps);
    char line[260];
    xfLineName("/a/MixedCase.txt", line);
    EXPECT_STREQ(line, "MixedCase.txt");

    // A second load must go back to the defaults rather than keep what the first one set, so the
    // limit moves from 500 to 10000 and names are upper-cased again.
    remove("corvane.conf");
    loadconf();
    EXPECT_EQ(vs.scrollback.limit(), 10000) << "no file: the defaults";
    xfLineName("/a/MixedCase.txt", line);
    EXPECT_STREQ(line, "MIXEDCASE.TXT");
}

TEST_F(Conf, ADamagedFileGivesWarningsAndDefaults)
{
    spit("corvane.conf",
         "scrollback = lots\n"
         "scrollback = -5\n"
         "zmodem_autostart = maybe\n"
         "reconnect\n"
         "colour = blue\n"
         "\x01\xff\xfe garbage\n"
         "transfer_beeps = no\n");
    ::testing::internal::CaptureStderr();
    loadconf();
    std::string warnings = ::testing::internal::GetCapturedStderr();
    // Each text is matched from the colon before the line number, which leaves the file name in
    // front of it open.
    for (const char *w : {":1: ignored, \"lots\" is not a number", ":2: ignored, \"-5\" is not a number",
                          ":3: ignored, \"maybe\" is not on, ask or off", ":4: ignored, \"\" is not yes or no",
                          ":5: ignored, unknown option \"colour\"", ":6: ignored, unknown option"})
        EXPECT_NE(warnings.find(w), std::string::npos) << w << "\n" << warnings;
    EXPECT_EQ(conf.scrollback, 10000);
    EXPECT_EQ(conf.zmodem_autostart, autostart_mode::on);
    EXPECT_TRUE(conf.reconnect);
    EXPECT_FALSE(conf.transfer_beeps) << "the good line still counts";
}

TEST_F(Conf, SavingKeepsCommentsOrderAndUnknownLines)
{
    // The uneven spacing shows which parts of a line survive a save.
    const std::string mine =
        "# my settings\n"
        "\n"
        "reconnect   = yes   # the USB adapter comes and goes\n"
        "colour = blue\n"
        "  # indented comment\n"
        "scrollback=2000\n";
    // The unknown colour option makes loadconf warn, so stderr is captured to keep that out of the
    // test's output.
    spit("corvane.conf", mine);
    ::testing::internal::CaptureStderr();
    loadconf();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saveconf());
    std::string saved = slurp("corvane.conf");
    // Only the part from the equals sign to the comment is rewritten. The reconnect line loses one
    // space before its comment and the scrollback line gains one after the equals sign, so the
    // text keeps its length and mine.size() still cuts at the right place.
    EXPECT_EQ(saved.substr(0, mine.size()),
              "# my settings\n"
              "\n"
              "reconnect   = yes  # the USB adapter comes and goes\n"
              "colour = blue\n"
              "  # indented comment\n"
              "scrollback= 2000\n");
    // The options the file lacked follow, each with a comment.
    for (const char *added : {"zmodem_autostart = on\n", "kermit_autostart = on\n", "transfer_beeps = yes\n",
                              "receive_dir = \n", "upper_case_names = yes\n"})
        EXPECT_NE(saved.find(added, mine.size()), std::string::npos) << added;

    // These values are saved and conf is then reset, so what the next load gives can only come
    // from the file.
    conf.reconnect = false;
    conf.scrollback = 42;
    conf.receive_dir = "/srv/in";
    ASSERT_TRUE(saveconf());
    conf = conf_options();
    ::testing::internal::CaptureStderr();
    loadconf();
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(conf.reconnect);
    EXPECT_EQ(conf.scrollback, 42);
    EXPECT_EQ(conf.receive_dir, "/srv/in");
    saved = slurp("corvane.conf");
    EXPECT_EQ(saved.find("# my settings\n\nreconnect   = no  # the USB adapter comes and goes\ncolour = blue\n"), 0u);
    ASSERT_TRUE(saveconf());
    EXPECT_EQ(slurp("corvane.conf"), saved) << "saving again changes nothing";
}

TEST_F(Conf, PreferencesDialogShowsAndStoresTheOptions)
{
    spit("corvane.conf", "# kept\nkermit_autostart = off\n");
    HWND client = corvane_start();
    ASSERT_NE(client, 0u);
    HWND menu = WinWindowFromID(WinQueryWindow(client, QW_PARENT), FID_MENU);
    std::string shown_lines;
    bool kermit_off_shown = false;
    // The handler is set up before the menu choice that opens the dialog. It reads what the
    // controls show before it changes them.
    pmtest::onDialog(21, [&](HWND dlg) {
        shown_lines = pmtest::text(WinWindowFromID(dlg, 100));
        kermit_off_shown = SHORT1FROMMR(WinSendDlgItemMsg(dlg, 122, BM_QUERYCHECK, nullptr, nullptr));
        WinSetDlgItemText(dlg, 100, "250");
        WinSendDlgItemMsg(dlg, 111, BM_SETCHECK, MPFROMSHORT(1), nullptr);  // ZModem: ask
        WinSendDlgItemMsg(dlg, 110, BM_SETCHECK, MPFROMSHORT(0), nullptr);
        WinSendDlgItemMsg(dlg, 130, BM_SETCHECK, MPFROMSHORT(0), nullptr);  // no beeps
        WinSetDlgItemText(dlg, 140, "/srv/downloads");
        // OK is posted, not sent, so the handler returns before the dialog acts on it.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    });
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_PREFERENCES));
    // conf.scrollback reaching 250 is the sign that OK has been handled; the wait ends after 3000
    // ms at the latest.
    ASSERT_TRUE(pmtest::runUntil([] { return conf.scrollback == 250; }, 3000));
    EXPECT_EQ(shown_lines, "10000");
    EXPECT_TRUE(kermit_off_shown);
    EXPECT_EQ(conf.zmodem_autostart, autostart_mode::ask);
    EXPECT_FALSE(conf.transfer_beeps);
    EXPECT_EQ(vs.scrollback.limit(), 250);
    std::string saved = slurp("corvane.conf");
    EXPECT_EQ(saved.find("# kept\nkermit_autostart = off\n"), 0u);
    EXPECT_NE(saved.find("zmodem_autostart = ask\n"), std::string::npos);
    EXPECT_NE(saved.find("receive_dir = /srv/downloads\n"), std::string::npos);

    // Cancel changes nothing.
    pmtest::onDialog(21, [](HWND dlg) {
        WinSetDlgItemText(dlg, 100, "7");
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    });
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_PREFERENCES));
    // The condition is never true, so messages are handled for the whole 300 ms and a wrongly
    // stored 7 would have time to appear.
    pmtest::runUntil([] { return false; }, 300);
    EXPECT_EQ(conf.scrollback, 250);
    EXPECT_EQ(slurp("corvane.conf"), saved);
    corvane_stop();
    remove("CORVANE.INI");
}

}  // namespace
