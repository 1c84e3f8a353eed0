// The dialing directory through the built-in modem: an entry on a port that
// ports.conf maps to "modem" dials a local host by its address and lands in
// a session with it, with the modem record's strings as the user set them.
#include "dial_fixture.h"

#include "tests/screen_text.h"
#include "tests/telnet_host.h"

#include <fstream>

namespace {

using namespace dialtest;

TEST_F(Dial, AnEntryOnTheBuiltInModemReachesATelnetHost)
{
    // The host is no terminal: it takes the three bytes typed, CR included.
    TelnetHost host({"sh", "-c", "echo WELCOME; line=$(head -c 3); echo \"GOT $line\""}, ".");
    std::ofstream("ports.conf") << "COM1 = " << com1.path << "\nCOM2 = modem\n";
    dialentry e = modem_entry(("127.0.0.1:" + std::to_string(host.port())).c_str());
    e.port = 1;
    set_entry(2, e);

    Lines t = run({{at_once, [](HWND d) { press(d, 1014); }}});
    const Lines want = {"Setting communication parameters,", "Initializing modem,", "Dialing...",
                        "Waiting for connect,", "Response: CONNECT 38400", "COMPLETE!"};
    EXPECT_EQ(t, want);
    EXPECT_EQ(cp.GetPort(), 1);
    EXPECT_EQ(cp.DCD(), 1);
    ASSERT_TRUE(pmtest::runUntil([] { return screen_text().find("WELCOME") != std::string::npos; }, 5000))
        << screen_text();
    for (char c : std::string("hi\r"))
        WinPostMsg(client, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), MPFROM2SHORT(c, 0));
    EXPECT_TRUE(pmtest::runUntil([] { return screen_text().find("GOT hi") != std::string::npos; }, 5000))
        << screen_text();
}

}  // namespace
