// The script language's expressions and assignments on their own: a table
// of lines with the value or error each gives and where the cursor stops,
// and a table of assignments with the transcript message of each failure.
#include "dial/scriptvars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace script;

// The name must be an upper-case letter, since the index is a plain subtraction with no case
// folding: 'B' gives 1, but 'b' would give 33.
void set_var(char name, const std::string &value)
{
    // The bound is the size of one variable's slot, so a longer value is cut to fit with its
    // terminator and cannot run into the next variable.
    snprintf(varspace[name - 'A'], sizeof varspace[0], "%s", value.c_str());
}

// The interpreter keeps its variables, line number, cursor and last error in globals, so every
// test starts from the same A, B and L set here.
class ScriptVars : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_vars();
        set_var('A', "abc");
        set_var('B', "5");
        // One %L fills a text to the 127-character limit by itself, so a second one has no room
        // left.
        set_var('L', std::string(127, 'x'));
        // Failure messages begin with this number, hence the "12: " throughout the assignment
        // table.
        linecount = 12;
    }
};

// A null value and an empty one differ: a blank line evaluates to "", while a syntax error gives
// nullptr. Error 0 goes with both success and a syntax error, so the value has to tell them apart.
struct ExprCase {
    const char *line;
    const char *value;  // nullptr: an error
    int error;          // parse_error afterwards
    const char *rest;   // where the cursor stops (nullptr: not checked)
};

// An expression holds at most one operator: "1 + 2 + 3" yields 3 and leaves the cursor at "+ 3",
// which is for the caller to accept or refuse. Equality compares characters and ordering compares
// numbers, so "5 == 05" is 0 while "5 <= 05" is 1.
TEST_F(ScriptVars, Expressions)
{
    const ExprCase cases[] = {
        // Operands alone
        {"", "", 0, ""},
        {"   \t", "", 0, ""},
        {"42", "42", 0, ""},
        {"-42 ; comment", "-42", 0, "; comment"},
        {"A", "abc", 0, ""},
        {"a", "abc", 0, ""},
        {"\"text\"", "text", 0, ""},
        {"\"x%By\"", "x5y", 0, ""},
        {"\"100%%\"", "100%", 0, ""},
        {"\"%5\"", "5", 0, ""},
        {"\"%A%b\"", "abc5", 0, ""},
        // Equality on texts, order on numbers
        {"A == \"abc\"", "1", 0, ""},
        {"A == \"ABC\"", "0", 0, ""},
        {"A != \"ABC\"", "1", 0, ""},
        {"5 == 05", "0", 0, ""},
        {"5 <= 05", "1", 0, ""},
        {"3 > 2", "1", 0, ""},
        {"3 >= 4", "0", 0, ""},
        {"2 < 3", "1", 0, ""},
        {"3 <= 2", "0", 0, ""},
        // Arithmetic on atoi values
        {"7 / 2", "3", 0, ""},
        {"-7 / 2", "-3", 0, ""},
        {"-7 % 2", "-1", 0, ""},
        {"6 * -7", "-42", 0, ""},
        {"\"12\" + \"30\"", "42", 0, ""},
        {"\"ab\" + 1", "1", 0, ""},
        {"-B", "-5", 0, ""},
        {"+B", "5", 0, ""},
        {"B-1", "4", 0, ""},
        {"1 + 2 + 3", "3", 0, "+ 3"},
        // Numbers saturate instead of overflowing
        {"2147483647 + 1", "2147483647", 0, ""},
        {"-2147483648 - 1", "-2147483648", 0, ""},
        {"65536 * 65536", "2147483647", 0, ""},
        {"99999999999999999999 + 0", "2147483647", 0, ""},
        {"-2147483648 / -1", "2147483647", 0, ""},
        {"-2147483648 % -1", "0", 0, ""},
        // The four errors
        {"\"abc", nullptr, 0, nullptr},
        {"\"ab%", nullptr, 0, nullptr},
        {";", nullptr, 0, nullptr},
        {"?", nullptr, 0, nullptr},
        {"1 + ?", nullptr, 0, nullptr},
        {"B C", nullptr, 1, nullptr},
        {"1 = 2", nullptr, 1, nullptr},
        {"1 ! 2", nullptr, 1, nullptr},
        {"-", nullptr, 2, nullptr},
        {"1 +", nullptr, 2, nullptr},
        {"1 + ;", nullptr, 2, nullptr},
        {"7 / 0", nullptr, 3, nullptr},
        {"7 % \"zero\"", nullptr, 3, nullptr},
    };
    for (const ExprCase &c : cases) {
        SCOPED_TRACE(c.line);
        p = c.line;
        const char *v = evaluate();
        if (c.value) {
            // A null result ends the whole test here, before the string comparison, so the later
            // rows do not run.
            ASSERT_NE(v, nullptr) << "error " << parse_error;
            EXPECT_STREQ(v, c.value);
        } else {
            EXPECT_EQ(v, nullptr);
        }
        EXPECT_EQ(parse_error, c.error);
        if (c.rest) {
            EXPECT_STREQ(p, c.rest);
        }
    }
}

TEST_F(ScriptVars, TextsStopAt127Characters)
{
    // A literal of exactly 127 characters fits whole.
    std::string fits = "\"" + std::string(127, 'y') + "\"";
    // The cursor borrows the string's buffer, so the string has to stay alive and unchanged while
    // the parser reads.
    p = fits.c_str();
    const char *v = evaluate();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v), std::string(127, 'y'));

    // Substitution past the limit is cut, and the cursor stays inside the literal.
    std::string over = "\"%L%L\"";
    p = over.c_str();
    const char *s = getstring();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), 127u);
    // The first %L used up all 127 characters, so the cursor rests on the second one, still
    // unread.
    EXPECT_STREQ(p, "%L\"");

    std::string digits(300, '9');
    p = digits.c_str();
    EXPECT_EQ(strlen(getint()), 127u);
}

TEST_F(ScriptVars, OperatorsAndLetters)
{
    // The rest column shows how much was consumed: "+1" leaves "1", while a lone "=" or "!" is no
    // operator and stays in place.
    const struct { const char *text; int op; const char *rest; } ops[] = {
        {"+1", OP_ADD, "1"}, {"%", OP_MOD, ""}, {"-", OP_SUB, ""}, {"*", OP_MUL, ""},
        {"/", OP_DIV, ""}, {"!=", OP_NE, ""}, {"==", OP_EQ, ""}, {">", OP_GT, ""},
        {"<", OP_LT, ""}, {">=", OP_GE, ""}, {"<=", OP_LE, ""}, {"=", OP_NONE, "="},
        {"!", OP_NONE, "!"}, {"x", OP_NONE, "x"},
    };
    for (const auto &o : ops) {
        SCOPED_TRACE(o.text);
        p = o.text;
        EXPECT_EQ(getoperator(), o.op);
        EXPECT_STREQ(p, o.rest);
    }
    EXPECT_TRUE(isvarname('a') && isvarname('Z'));
    // '[' directly follows 'Z' in ASCII, which checks the upper edge of the letter range.
    EXPECT_FALSE(isvarname('1') || isvarname('_') || isvarname('['));
    EXPECT_TRUE(isvarsep(' ') && isvarsep('\t') && isvarsep('='));
    EXPECT_FALSE(isvarsep('a'));
    // The lowest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    const struct { const char *text; int n; } numbers[] = {
        {"  42abc", 42}, {"-7", -7}, {"+3", 3}, {"abc", 0}, {"", 0},
        {"2147483648", 2147483647}, {"-2147483649", -2147483647 - 1},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(number(n.text), n.n) << n.text;
}

TEST_F(ScriptVars, Assignments)
{
    const struct {
        const char *line;
        char var;
        const char *value;    // the variable afterwards
        const char *message;  // "" when it succeeds
    } cases[] = {
        {"C = 1 + 2", 'C', "3", ""},
        {"c=\"low\"", 'C', "low", ""},
        {"D\t=\t-B ; note", 'D', "-5", ""},
        {"A = 1 + 2 + 3", 'A', "abc", "12: Expecting ';'"},
        {"A =", 'A', "abc", "12: Error-missing argument"},
        {"A =   ", 'A', "abc", "12: Error-missing argument"},
        {"A 5", 'A', "abc", "12: Error-expecting '='"},
        {"A = -", 'A', "abc", "12: Error 2-Missing operand"},
        {"A = B C", 'A', "abc", "12: Error 1-Expecting operator"},
        {"A = \"open", 'A', "abc", "12: Error 0-Syntax error"},
        {"A = 1 / 0", 'A', "abc", "12: Error 3-Divide by Zero"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Rows change variables, so each one starts afresh; a failed assignment to A must then
        // still show "abc".
        SetUp();
        p = c.line;
        std::string message;
        // parsevar returns 1 on success and 0 on failure, so the expected result follows from
        // whether the row has a message.
        EXPECT_EQ(parsevar(&message), c.message[0] ? 0 : 1);
        EXPECT_EQ(message, c.message);
        EXPECT_STREQ(varspace[c.var - 'A'], c.value);
    }
    // Lower and upper case name one variable.
    p = "q = 1";
    std::string m;
    ASSERT_EQ(parsevar(&m), 1);
    EXPECT_STREQ(varspace['Q' - 'A'], "1");
}

}  // namespace
