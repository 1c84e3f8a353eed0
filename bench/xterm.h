// Times xterm showing a file under a private Xvfb, as the reference the
// terminal benchmarks compare against.  Returns MB/s, or 0 when xterm or
// Xvfb is not installed or does not come up.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

inline double xterm_mbps(const std::string &text)
{
    if (system("command -v xterm >/dev/null && command -v Xvfb >/dev/null") != 0)
        return 0;
    int display = 0;
    for (display = 90; display < 200; ++display)
        if (access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) != 0)
            break;
    std::string disp = ":" + std::to_string(display);
    pid_t xvfb = fork();
    if (xvfb == 0) {
        freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", disp.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               (char *)nullptr);
        _exit(127);
    }
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(display);
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        up = access(sock.c_str(), F_OK) == 0;
    }
    double mbps = 0;
    if (up) {
        std::string file = "xterm-input.txt";
        if (FILE *f = fopen(file.c_str(), "wb")) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        std::string cmd = "DISPLAY=" + disp + " timeout 300 xterm -geometry 80x25 -e cat " + file;
        auto t0 = std::chrono::steady_clock::now();
        int rc = system(cmd.c_str());
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc == 0)
            mbps = (double)text.size() / 1e6 / s;
        unlink(file.c_str());
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return mbps;
}
