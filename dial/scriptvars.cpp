// Variables, literals and expressions of the script language.
#include "dial/scriptvars.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace script {

// A slot is indexed by the upper-case letter minus 'A', so a and A are the same variable. It holds
// up to 127 characters and the terminating null.
char varspace[26][kTextMax + 1];
const char *p = "";
int parse_error;
const char *const parse_errors[4] = {"Syntax error", "Expecting operator", "Missing operand", "Divide by Zero"};
int linecount;

namespace {

// Literals are handed out as pointers into these static buffers, so a later literal of the same
// kind overwrites the earlier one. That is why evaluate copies its first operand to first_buf
// before it reads the second.
char string_buf[kTextMax + 1];
char int_buf[kTextMax + 1];
char result_buf[kTextMax + 1];
char first_buf[kTextMax + 1];

int clamp(int64_t v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

bool at_end() { return *p == 0 || *p == ';'; }

// An operand of any kind; null for none or an unterminated literal.
const char *operand()
{
    skip();
    if (*p == '"')
        return getstring();
    if (*p == '+' || *p == '-' || isdigit((unsigned char)*p))
        return getint();
    if (isvarname(*p))
        return getvar();
    return nullptr;
}

// Records the code and returns null in one step, so evaluate can return the call itself. Code 0 is
// a real error, so the null and not parse_error tells failure.
const char *fail(int code)
{
    parse_error = code;
    return nullptr;
}

void put_number(int64_t v)
{
    snprintf(result_buf, sizeof result_buf, "%d", clamp(v));
}

}  // namespace

int isvarname(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int isvarsep(int c)
{
    return c == ' ' || c == '\t' || c == '=';
}

void skip()
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

int getoperator()
{
    static const struct { const char *text; Operator op; } ops[] = {
        {"+", OP_ADD}, {"%", OP_MOD}, {"-", OP_SUB}, {"*", OP_MUL}, {"/", OP_DIV},
        {"!=", OP_NE}, {"==", OP_EQ}, {">=", OP_GE}, {"<=", OP_LE}, {">", OP_GT}, {"<", OP_LT},
    };
    // Two-character operators first, so that ">" is never read out of ">=".
    for (const auto &o : ops) {
        size_t n = strlen(o.text);
        if (strncmp(p, o.text, n) == 0) {
            p += n;
            return o.op;
        }
    }
    return OP_NONE;
}

// A percent sign puts in the value of the variable whose letter follows; before another character
// it yields that character. With A holding 42, "A=%A%%" gives A=42%, and a percent sign before a
// quote keeps the quote inside the literal.
const char *getstring()
{
    size_t n = 0;
    ++p;  // the opening quote
    for (;;) {
        char c = *p;
        if (c == 0)
            return nullptr;
        if (c == '"') {
            ++p;
            break;
        }
        // Tested after the closing quote, so a literal of exactly 127 characters is still
        // complete.
        if (n == (size_t)kTextMax)
            break;  // full: p stays inside the literal
        if (c != '%') {
            string_buf[n++] = c;
            ++p;
            continue;
        }
        char next = p[1];
        if (next == 0)
            return nullptr;  // the percent sign stays, the literal is unterminated
        p += 2;
        if (isvarname(next)) {
            for (const char *v = varspace[toupper((unsigned char)next) - 'A']; *v && n < (size_t)kTextMax; ++v)
                string_buf[n++] = *v;
        } else {
            string_buf[n++] = next;
        }
    }
    string_buf[n] = 0;
    return string_buf;
}

const char *getint()
{
    size_t n = 0;
    // A sign counts only with a digit right after it. For "- 5" nothing is consumed and the text
    // becomes 0; evaluate then reads the minus as its operator and gets 0 - 5 = -5.
    if ((*p == '+' || *p == '-') && isdigit((unsigned char)p[1]))
        int_buf[n++] = *p++;
    while (isdigit((unsigned char)*p) && n < (size_t)kTextMax)
        int_buf[n++] = *p++;
    if (n == 0)
        int_buf[n++] = '0';
    int_buf[n] = 0;
    return int_buf;
}

const char *getvar()
{
    return varspace[toupper((unsigned char)*p++) - 'A'];
}

const char *evaluate()
{
    parse_error = 0;
    result_buf[0] = 0;
    skip();
    // An empty rest of the line is an empty string and no error, while a lone ";" fails in
    // operand.
    if (*p == 0)
        return result_buf;
    const char *a = operand();
    if (!a)
        return fail(0);
    snprintf(first_buf, sizeof first_buf, "%s", a);
    skip();
    if (at_end()) {
        snprintf(result_buf, sizeof result_buf, "%s", first_buf);
        return result_buf;
    }
    int op = getoperator();
    if (op == OP_NONE)
        return fail(1);
    skip();
    if (at_end())
        return fail(2);
    const char *b = operand();
    if (!b)
        return fail(0);
    skip();
    // number keeps both sides within 32 bits, so sums and products fit in 64 and put_number can
    // saturate them: 2147483647 + 1 gives 2147483647.
    const int64_t x = number(first_buf), y = number(b);
    switch (op) {
    case OP_ADD: put_number(x + y); break;
    case OP_SUB: put_number(x - y); break;
    case OP_MUL: put_number(x * y); break;
    case OP_DIV:
    case OP_MOD:
        if (y == 0)
            return fail(3);
        put_number(op == OP_DIV ? x / y : x % y);  // 64 bits: INT_MIN / -1 fits
        break;
    // Equality compares the texts, not the numbers: 5 == 05 gives 0, though 5 >= 05 gives 1.
    case OP_NE: put_number(strcmp(first_buf, b) != 0); break;
    case OP_EQ: put_number(strcmp(first_buf, b) == 0); break;
    case OP_GT: put_number(x > y); break;
    case OP_LT: put_number(x < y); break;
    case OP_GE: put_number(x >= y); break;
    case OP_LE: put_number(x <= y); break;
    }
    return result_buf;
}

int parsevar(std::string *message)
{
    char text[96];
    char *var = varspace[toupper((unsigned char)*p++) - 'A'];
    skip();
    const char *v = nullptr;
    if (*p != '=') {
        snprintf(text, sizeof text, "%d: Error-expecting '='", linecount);
    } else if (++p, skip(), *p == 0) {
        snprintf(text, sizeof text, "%d: Error-missing argument", linecount);
    } else if (!(v = evaluate())) {
        snprintf(text, sizeof text, "%d: Error %d-%s", linecount, parse_error, parse_errors[parse_error]);
    } else if (skip(), !at_end()) {
        snprintf(text, sizeof text, "%d: Expecting ';'", linecount);
    } else {
        // Stored last, once the rest of the statement has passed: A = 1 + 2 3 stops at the 3 and
        // leaves A as it was.
        snprintf(var, kTextMax + 1, "%s", v);
        return 1;
    }
    *message = text;
    return 0;
}

int number(const char *text)
{
    while (isspace((unsigned char)*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int64_t v = 0;
    for (; isdigit((unsigned char)*text); ++text) {
        // The cap is one above INT_MAX so that -2147483648 can still be reached. Applying it at
        // each digit keeps a long run of digits from overflowing v.
        v = v * 10 + (*text - '0');
        if (v > (int64_t)INT_MAX + 1)
            v = (int64_t)INT_MAX + 1;
    }
    return clamp(negative ? -v : v);
}

void clear_vars()
{
    memset(varspace, 0, sizeof varspace);
}

}  // namespace script
