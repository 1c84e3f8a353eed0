// A small Hayes-style modem on the master side of a pseudo-terminal, for
// the dialler's and the scripts' tests.  Command lines "AT..." end with CR;
// E0/E1 echo, V0/V1 verbose or numeric results, Z, H, D/DT/DP (punctuation
// in the number ignored), and the usual settings (Q, X, L, M, S, &) taken
// silently.  A dial answers after a delay as the rule for that number and
// attempt says; any byte during the dial abandons it with NO CARRIER.
// After CONNECT a host answers: an echo, or login:/Password:/a prompt; "+++"
// returns to command mode.  It runs on a thread of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class HayesModem {
public:
    enum class Answer { Ok, Busy, NoCarrier, NoDialtone, NoAnswer, Connect };
    struct Rule {
        Answer answer;
        int speed = 0;       // with Connect: 0 for a bare CONNECT
        int delay_ms = 200;  // from the end of the dial command to the answer
    };
    enum class Host { Echo, Login };

    explicit HayesModem(int fd) : fd_(fd), thread_([this] { loop(); }) {}
    ~HayesModem()
    {
        stop_ = true;
        thread_.join();
    }
    HayesModem(const HayesModem &) = delete;
    HayesModem &operator=(const HayesModem &) = delete;

    // The answers to a number (its digits), one per attempt; the last one
    // repeats.  A number without rules gets NO ANSWER.
    void answer(const std::string &number, std::vector<Rule> rules)
    {
        std::lock_guard<std::mutex> l(m_);
        rules_[number] = std::move(rules);
    }
    void host(Host h, std::string user = "guest", std::string password = "secret")
    {
        std::lock_guard<std::mutex> l(m_);
        host_ = h;
        user_ = std::move(user);
        password_ = std::move(password);
    }

    // What it has seen: the command lines (upper-cased, without "AT"), the
    // dials abandoned by a byte, and whether it is off hook or online now.
    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> l(m_);
        return commands_;
    }
    int abandoned()
    {
        std::lock_guard<std::mutex> l(m_);
        return abandoned_;
    }
    bool off_hook()
    {
        std::lock_guard<std::mutex> l(m_);
        return off_hook_;
    }
    bool online()
    {
        std::lock_guard<std::mutex> l(m_);
        return state_ == State::Online;
    }
    // What the host has been sent after CONNECT (its echo aside).
    std::string host_received()
    {
        std::lock_guard<std::mutex> l(m_);
        return host_in_;
    }

private:
    enum class State { Command, Dialling, Online };
    enum class Login { User, Password, Shell };
    using Clock = std::chrono::steady_clock;

    void out(const std::string &s)
    {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
            if (n <= 0)
                return;
            done += (size_t)n;
        }
    }

    void result(const std::string &verbose, int code)
    {
        out(verbose_ ? "\r\n" + verbose + "\r\n" : std::to_string(code) + "\r");
    }

    static int connect_code(int speed)
    {
        static const std::map<int, int> codes = {{0, 1}, {1200, 5}, {2400, 10}, {4800, 11}, {9600, 12},
                                                 {14400, 13}, {19200, 14}, {38400, 28}, {57600, 18},
                                                 {115200, 87}};
        auto it = codes.find(speed);
        return it == codes.end() ? 1 : it->second;
    }

    void start_dial(const std::string &rest)
    {
        std::string number;
        for (char c : rest)
            if (isdigit((unsigned char)c) || c == '#' || c == '*')
                number += c;
        int attempt = attempts_[number]++;
        auto it = rules_.find(number);
        rule_ = it == rules_.end() || it->second.empty()
                    ? Rule{Answer::NoAnswer}
                    : it->second[std::min<size_t>((size_t)attempt, it->second.size() - 1)];
        state_ = State::Dialling;
        off_hook_ = true;
        due_ = Clock::now() + std::chrono::milliseconds(rule_.delay_ms);
    }

    // One command line; a line without "AT" is ignored.
    void command(std::string line)
    {
        for (char &c : line)
            c = (char)toupper((unsigned char)c);
        size_t at = line.find("AT");
        if (at == std::string::npos)
            return;
        std::string cmd = line.substr(at + 2);
        commands_.push_back(cmd);
        for (size_t i = 0; i < cmd.size();) {
            char c = cmd[i++];
            auto digits = [&] {
                int v = 0;
                while (i < cmd.size() && isdigit((unsigned char)cmd[i]))
                    v = v * 10 + (cmd[i++] - '0');
                return v;
            };
            switch (c) {
            case ' ': break;
            case 'Z': digits(); echo_ = verbose_ = true; off_hook_ = false; break;
            case 'E': echo_ = digits() != 0; break;
            case 'V': verbose_ = digits() != 0; break;
            case 'H': off_hook_ = digits() != 0; break;
            case 'Q': case 'X': case 'L': case 'M': digits(); break;
            case '&': if (i < cmd.size()) ++i; digits(); break;
            case 'S':
                digits();
                if (i < cmd.size() && (cmd[i] == '=' || cmd[i] == '?')) {
                    ++i;
                    digits();
                }
                break;
            case 'D':
                start_dial(cmd.substr(i));
                return;  // the answer comes with the dial's end
            default:
                result("ERROR", 4);
                return;
            }
        }
        result("OK", 0);
    }

    void finish_dial()
    {
        switch (rule_.answer) {
        case Answer::Ok: result("OK", 0); break;
        case Answer::Busy: result("BUSY", 7); break;
        case Answer::NoCarrier: result("NO CARRIER", 3); break;
        case Answer::NoDialtone: result("NO DIALTONE", 6); break;
        case Answer::NoAnswer: result("NO ANSWER", 8); break;
        case Answer::Connect:
            result(rule_.speed ? "CONNECT " + std::to_string(rule_.speed) : "CONNECT",
                   connect_code(rule_.speed));
            state_ = State::Online;
            plus_ = 0;
            login_ = Login::User;
            host_line_.clear();
            if (host_ == Host::Login)
                out("\r\nlogin: ");
            return;
        }
        state_ = State::Command;
        off_hook_ = false;
    }

    void host_byte(char c)
    {
        host_in_ += c;
        if (host_ == Host::Echo) {
            out(std::string(1, c));
            return;
        }
        if (c != '\r') {
            if (c != '\n')
                host_line_ += c;
            if (login_ != Login::Password)
                out(std::string(1, c));
            return;
        }
        std::string line = host_line_;
        host_line_.clear();
        switch (login_) {
        case Login::User:
            user_given_ = line;
            login_ = Login::Password;
            out("\r\nPassword: ");
            break;
        case Login::Password:
            if (user_given_ == user_ && line == password_) {
                login_ = Login::Shell;
                out("\r\nWelcome.\r\n$ ");
            } else {
                login_ = Login::User;
                out("\r\nLogin incorrect\r\nlogin: ");
            }
            break;
        case Login::Shell:
            out("\r\n$ ");
            break;
        }
    }

    void byte(char c)
    {
        switch (state_) {
        case State::Dialling:
            ++abandoned_;
            state_ = State::Command;
            off_hook_ = false;
            result("NO CARRIER", 3);
            return;
        case State::Online:
            plus_ = c == '+' ? plus_ + 1 : 0;
            if (plus_ == 3) {
                state_ = State::Command;
                result("OK", 0);
                return;
            }
            host_byte(c);
            return;
        case State::Command:
            if (echo_)
                out(std::string(1, c));
            if (c == '\r') {
                command(line_);
                line_.clear();
            } else if (c != '\n') {
                line_ += c;
            }
            return;
        }
    }

    void loop()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            int ready = poll(&p, 1, 10);
            std::lock_guard<std::mutex> l(m_);
            if (ready > 0 && (p.revents & POLLIN)) {
                char buf[256];
                ssize_t n = ::read(fd_, buf, sizeof buf);
                for (ssize_t i = 0; i < n; ++i)
                    byte(buf[i]);
            }
            if (state_ == State::Dialling && Clock::now() >= due_)
                finish_dial();
        }
    }

    int fd_;
    std::mutex m_;
    std::atomic<bool> stop_{false};
    State state_ = State::Command;
    bool echo_ = true, verbose_ = true, off_hook_ = false;
    std::string line_;
    std::map<std::string, std::vector<Rule>> rules_;
    std::map<std::string, int> attempts_;
    Rule rule_{Answer::NoAnswer};
    Clock::time_point due_;
    Host host_ = Host::Echo;
    std::string user_ = "guest", password_ = "secret", user_given_, host_line_, host_in_;
    Login login_ = Login::User;
    int plus_ = 0;
    std::vector<std::string> commands_;
    int abandoned_ = 0;
    std::thread thread_;  // last: it starts once everything else is built
};
