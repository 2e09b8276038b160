// The expression evaluator: turns a text such as "2*pi" or "0x1f + 3" into a number.
#ifndef SYS_EXPR_H
#define SYS_EXPR_H

// Error state of the last evaluation: 0 no error, -1 an error after the first character
// (the value of what was read is usable), -2 an error at the very first character or
// nothing at all could be read.
extern int expr_state;

// Evaluates text and sets expr_state. Error lines go to standard output with the faulty
// part of the text between brackets; a faulty part counts as 0 and reading goes on.
double expr_evaluate(const char *text);

// Prints one error line marking length characters at position, which points into the text
// being evaluated, and updates expr_state.
void expr_error(const char *position, int length, const char *message);

// base to the power n (n >= 0) by repeated squaring; a negative n reports on standard
// error and gives 1.
long double expt(long double base, int n);

#endif
