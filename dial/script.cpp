// The script interpreter: keywords, their objects, labels and jumps.
#include "dial/script.h"

#include "dial/autodial.h"
#include "dial/modem.h"
#include "dial/scriptvars.h"
#include "shell/corvane.h"
#include "shell/files.h"
#include "shell/keymap.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

using namespace script;

namespace {

char buff[2048];   // the current line
FILE *file;
HWND window;       // the dialog, whose transcript the messages go to
int timeout;       // seconds connect and wait may take
int result;        // of the last connect or wait
char wait_text[kTextMax + 1];

// What a statement leaves the script to do.
enum Outcome { NEXT, FAIL, QUIT, RETURN };

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    post(window, text);
}

Outcome syntax_error()
{
    say("%d: Syntax error", linecount);
    return FAIL;
}

bool at_end()
{
    skip();
    return *p == 0 || *p == ';';
}

// The end of a statement: blanks, then the end of the line or ";".
Outcome end(Outcome ok = NEXT)
{
    if (at_end())
        return ok;
    say("%d: Expecting ';'", linecount);
    return FAIL;
}

// An expression with its error posted; null after an error.
const char *expr()
{
    const char *v = evaluate();
    if (!v)
        say("%d: Error %d-%s", linecount, parse_error, parse_errors[parse_error]);
    return v;
}

// A keyword's one argument: an expression that ends the line; null (with
// the error posted) when it does not.
const char *argument()
{
    const char *v = expr();
    return v && end() != FAIL ? v : nullptr;
}

// Compares the keyword with the text at p in all-lower-case or all-upper-case
// spelling; on a match p is past it.
bool keyword(const char *lower)
{
    size_t n = strlen(lower);
    char upper[16];
    for (size_t i = 0; i <= n; ++i)
        upper[i] = (char)toupper((unsigned char)lower[i]);
    if (strncmp(p, lower, n) != 0 && strncmp(p, upper, n) != 0)
        return false;
    p += n;
    return true;
}

// Which of objects the text at p names (p past it); -1, the complaint
// posted, when none.
template <size_t N>
int named_object(const char *const (&objects)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (keyword(objects[i]))
            return (int)i;
    say("%d: invalid object", linecount);
    return -1;
}

// A required blank after a keyword.
bool blank()
{
    if (*p != ' ' && *p != '\t')
        return false;
    skip();
    return true;
}

// Dispatches every waiting message; false at a WM_QUIT.
bool dispatch_all()
{
    QMSG m;
    while (WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE))
        if (!pump_message(hab))
            return false;
    return true;
}

// Reads the next line (a longer one in pieces) without its terminator.
bool read_line()
{
    if (!fgets(buff, sizeof buff - 1, file))
        return false;
    ++linecount;
    size_t n = strlen(buff);
    while (n && (buff[n - 1] == '\n' || buff[n - 1] == '\r'))
        buff[--n] = 0;
    p = buff;
    skip();
    return true;
}

void set_result(int r)
{
    result = r;
    snprintf(varspace['R' - 'A'], kTextMax + 1, "%d", r);
}

// ---- keywords -------------------------------------------------------------------

Outcome do_delay()
{
    const char *v = argument();
    if (!v)
        return FAIL;
    const long long limit = (long long)number(v) * 1000;
    const long start = autodial_ms();
    do {
        if (!pump_message(hab))
            return QUIT;
        if (autodial_abort)
            break;
        PlatWaitInput(-1, 100);
    } while (autodial_ms() - start < limit);
    return NEXT;
}

Outcome do_break()
{
    const char *v = argument();
    if (!v)
        return FAIL;
    int ms = number(v);
    cp.SendBreak(ms > 0 ? (unsigned long)ms : 0);
    return NEXT;
}

Outcome do_vacuum()
{
    if (end() == FAIL)
        return FAIL;
    while (agetRXC(hab, &cp, 3) != -1)
        ;
    return NEXT;
}

Outcome do_set()
{
    static const char *const objects[] = {"baud", "parity", "word", "stop", "flow", "rts"};
    int object = named_object(objects);
    if (object < 0)
        return FAIL;
    const char *v = argument();
    if (!v)
        return FAIL;
    int n = number(v);
    unsigned char word = (unsigned char)cp.GetWord(), parity = (unsigned char)cp.GetParity(),
                  stop = (unsigned char)cp.GetStop();
    switch (object) {
    case 0: cp.SetBaud(n > 0 ? (uint32_t)n : 0); break;
    case 1: cp.SetDataFormat(word, (unsigned char)n, stop); break;
    case 2: cp.SetDataFormat((unsigned char)n, parity, stop); break;
    case 3: cp.SetDataFormat(word, parity, (unsigned char)n); break;
    case 4: cp.SetFlow(n); break;
    case 5: cp.SetRTS(n); break;
    }
    return NEXT;
}

Outcome do_get()
{
    static const char *const objects[] = {
        "result", "port", "baud", "parity", "word", "stop", "flow",
        "cts", "dsr", "dcd", "ring", "status", "buffer", "filling",
    };
    int object = named_object(objects);
    if (object < 0)
        return FAIL;
    skip();
    if (!isvarname(*p))
        return syntax_error();  // no variable to store into
    char *var = varspace[toupper((unsigned char)*p++) - 'A'];
    if (end() == FAIL)
        return FAIL;
    int v = 0;
    switch (object) {
    case 0: v = result; break;
    case 1: v = cp.GetPort(); break;
    case 2: v = cp.GetBaud(); break;
    case 3: v = cp.GetParity(); break;
    case 4: v = cp.GetWord(); break;
    case 5: v = cp.GetStop(); break;
    case 6: v = cp.GetFlow(); break;
    case 7: v = cp.CTS(); break;
    case 8: v = cp.DSR(); break;
    case 9: v = cp.DCD(); break;
    case 10: v = cp.RING(); break;
    case 11: v = cp.GetStatus(); break;
    case 12: v = cp.GetBuffer(); break;
    case 13: v = cp.RXFilling(); break;
    }
    snprintf(var, kTextMax + 1, "%d", v);
    return NEXT;
}

Outcome do_connect()
{
    if (end() == FAIL)
        return FAIL;
    int r = waitfor(hab, &cp, timeout, connect_responses());
    set_result(r);
    if (mo.autospeed && connect_speed(r))
        cp.SetBaud(connect_speed(r));
    return NEXT;
}

Outcome do_timeout()
{
    const char *v = argument();
    if (!v)
        return FAIL;
    timeout = number(v);
    if (timeout <= 0)
        timeout = 30;
    return NEXT;
}

Outcome do_wait()
{
    const char *v = argument();
    if (!v)
        return FAIL;
    snprintf(wait_text, sizeof wait_text, "%s", v);
    hitlist[0] = wait_text;
    set_result(waitfor(hab, &cp, timeout, 1) == 0 ? 1 : 0);
    return NEXT;
}

Outcome do_send()
{
    const char *v = argument();
    if (!v)
        return FAIL;
    send(WinQueryWindow(window, QW_OWNER), v);
    return NEXT;
}

Outcome do_print()
{
    const char *v = argument();
    if (!v)
        return FAIL;
    post(window, v);
    return NEXT;
}

// Makes the line after the label the next one: the file is read again from
// its start.
Outcome jump(const std::string &target)
{
    const int from = linecount;
    rewind(file);
    linecount = 0;
    while (read_line()) {
        if (*p != ':')
            continue;
        const char *name = p + 1;
        name += strspn(name, " \t\r\n");
        if (std::string(name, strcspn(name, " \t\r\n")) == target)
            return NEXT;
    }
    say("%d: Missing label=%s", from, target.c_str());
    return FAIL;
}

Outcome do_goto()
{
    const char *v = expr();
    if (!v)
        return FAIL;
    std::string target = v;
    if (end() == FAIL)
        return FAIL;
    return jump(target);
}

Outcome do_if()
{
    const char *v = expr();
    if (!v)
        return FAIL;
    if (number(v) == 0)
        return NEXT;  // the rest of the line is not looked at
    skip();
    if (!keyword("then")) {
        say("%d: expecting THEN", linecount);
        return FAIL;
    }
    if (!blank())
        return syntax_error();
    return do_goto();
}

struct Keyword {
    const char *name;
    bool needs_blank;
    Outcome (*run)();
};

const Keyword kKeywords[] = {
    {"delay", true, do_delay},
    {"break", true, do_break},
    {"vacuum", false, do_vacuum},
    {"set", true, do_set},
    {"get", true, do_get},
    {"connect", false, do_connect},
    {"timeout", true, do_timeout},
    {"wait", true, do_wait},
    {"send", true, do_send},
    {"if", true, do_if},
    {"goto", true, do_goto},
    {"return", false, [] { return end(RETURN); }},
    {"abort", false, [] { return end(FAIL); }},
    {"print", true, do_print},
};

Outcome statement()
{
    if (*p == 0 || *p == ';' || *p == ':')
        return NEXT;  // empty, comment or label
    if (isvarname(*p) && isvarsep(p[1])) {
        std::string message;
        if (parsevar(&message))
            return NEXT;
        post(window, message.c_str());
        return FAIL;
    }
    for (const Keyword &k : kKeywords) {
        if (!keyword(k.name))
            continue;
        if (k.needs_blank && !blank())
            return syntax_error();
        return k.run();
    }
    return syntax_error();
}

int finish(int r)
{
    fclose(file);
    file = nullptr;
    return r;
}

}  // namespace

int RunScript(HWND hwnd, const char *name)
{
    window = hwnd;
    post(hwnd, "Corvane Script Language V1.0");
    if (name[strspn(name, " ")] == 0) {
        post(hwnd, "No script specified?");
        return 0;
    }
    std::string path = home_path(name);
    file = fopen(path.c_str(), "r");
    if (!file) {
        post(hwnd, "Open file failed for:");
        post(hwnd, path.c_str());
        return 0;
    }
    linecount = 0;
    timeout = 30;
    result = 0;
    clear_vars();
    if (autodial_abort)
        return finish(0);
    for (;;) {
        if (!dispatch_all()) {
            post(hwnd, "WM_QUIT received.");
            return finish(0);
        }
        if (!read_line())
            return finish(0);
        switch (statement()) {
        case NEXT: break;
        case RETURN: return finish(1);
        case QUIT: post(hwnd, "WM_QUIT received."); return finish(0);
        case FAIL: return finish(0);
        }
        if (autodial_abort)
            return finish(0);
    }
}
