// Every test program runs headless in a scratch directory of its own, since
// the program treats the current directory as its home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0)
        return 2;
    int rc = RUN_ALL_TESTS();
    if (chdir("/") == 0)
        std::filesystem::remove_all(tmpl);
    return rc;
}
