// The script language's 26 string variables and its one-operator
// expressions, read from one line through a shared cursor.  Nothing here
// touches the screen or the port.
#pragma once

#include <string>

namespace script {

constexpr int kTextMax = 127;  // characters a variable, literal or result holds

extern char varspace[26][kTextMax + 1];  // A to Z
extern const char *p;                    // the read cursor into the current line
extern int parse_error;                  // code of evaluate's last error, 0 to 3
extern const char *const parse_errors[4];
extern int linecount;                    // the current script line, from 1

enum Operator {
    OP_NONE, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_NE, OP_EQ, OP_GT, OP_LT, OP_GE, OP_LE, OP_MOD,
};

int isvarname(int c);  // a letter
int isvarsep(int c);   // a space, a tab or "="
void skip();           // past spaces and tabs
int getoperator();     // an Operator; OP_NONE leaves p where it was
const char *getstring();  // a literal at its opening quote; null when unterminated
const char *getint();     // an integer literal, "0" when there is none
const char *getvar();     // one letter's value
// One operand, or two with an operator between them; null with parse_error
// set on an error.  The text after the second operand is left to the caller.
const char *evaluate();
// An assignment, p at the variable letter: 1, or 0 with the message for
// the transcript in *message and the variable unchanged.
int parsevar(std::string *message);

// atoi's reading (blanks, sign, digits), saturating at INT_MIN and INT_MAX.
int number(const char *text);
void clear_vars();

}  // namespace script
