// A private X server for test programs that need a real desktop clipboard
// and primary selection (the offscreen platform has no primary selection):
// Xvfb picks a free display, the program's windows go there through xcb,
// and xclip reads and writes the selections as another client would.
#pragma once

#include "platform/pmtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

class PrivateX : public ::testing::Environment {
public:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string fd = std::to_string(fds[1]);
        const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                              "-nolisten", "tcp", nullptr};
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, even when it crashes
            execvp("Xvfb", (char **)argv);
            _exit(127);
        }
        close(fds[1]);
        std::string display = ":";
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(fds[0]);
        ASSERT_GT(display.size(), 1u) << "Xvfb did not report its display (./setup installs it)";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override
    {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

private:
    pid_t server_ = 0;
};

// xclip on a selection ("clipboard" or "primary"): its output when reading,
// or given input when writing.  The program's loop keeps running meanwhile,
// since the program itself may be the one that owns the selection.
inline std::string xclip(const std::string &selection, const std::string *input = nullptr)
{
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
        return "(no pipe)";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const char *argv[] = {"xclip", "-selection", selection.c_str(), input ? "-i" : "-o", nullptr};
    pid_t pid;
    bool ok = posix_spawnp(&pid, "xclip", &fa, nullptr, (char **)argv, environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (input && write(in[1], input->data(), input->size()) != (ssize_t)input->size())
        ok = false;
    close(in[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string got;
    bool done = !ok;
    pmtest::runUntil([&] {
        char buf[4096];
        ssize_t k;
        while ((k = read(out[0], buf, sizeof buf)) > 0)
            got.append(buf, (size_t)k);
        // xclip -i stays behind to serve the selection; reading ends at EOF.
        done = input ? true : k == 0;
        return done;
    }, 5000);
    close(out[0]);
    if (ok)
        waitpid(pid, nullptr, 0);  // xclip -i leaves a child of its own serving the text
    // Written once another client reads it back.
    if (input)
        pmtest::runUntil([&] { return xclip(selection) == *input; }, 5000);
    return got;
}
