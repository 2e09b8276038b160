/*
 * Tests expr_evaluate by running each text with output captured, then comparing the returned
 * value, the global expr_state, standard output and an empty standard error against a table row.
 * The tables cover operators and precedence, number bases, named functions and constants, error
 * lines that bracket the fault, and limits on nesting depth. Error lines go to standard output,
 * not standard error. A last test calls expt and expr_error directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "expr.h"
#include "testkit.h"

namespace {

// The result of one evaluation: the value, expr_state as it was right after the call, and what was
// printed meanwhile.
struct Evaluated {
  double value;
  int state;
  std::string out;
  std::string err;
};

// expr_state is read inside the captured call, right after expr_evaluate, so the state belongs to
// this text and not to a later call.
Evaluated evaluate(const std::string &text) {
  double v = 0;
  int state = 0;
  testkit::Output o = testkit::output_of([&] {
    v = expr_evaluate(text.c_str());
    state = expr_state;
  });
  return {v, state, o.out, o.err};
}

// NaN never equals itself, so expect_case checks NaN expectations with isnan rather than
// EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
  const char *text;
  double value;
  int state;
  const char *out;
};

// A tolerance of 0 asks for exact equality. Infinite expectations are compared exactly too, since
// inf minus inf is NaN and EXPECT_NEAR would fail on it.
void expect_case(const Case &c, double tolerance) {
  SCOPED_TRACE(c.text);
  Evaluated e = evaluate(c.text);
  if (std::isnan(c.value))
    EXPECT_TRUE(std::isnan(e.value)) << e.value;
  else if (std::isinf(c.value) || tolerance == 0)
    EXPECT_EQ(c.value, e.value);
  else
    EXPECT_NEAR(c.value, e.value, tolerance);
  EXPECT_EQ(c.state, e.state);
  // Faults are reported on standard output; standard error must stay empty in every case.
  EXPECT_EQ(c.out, e.out);
  EXPECT_EQ("", e.err);
}

// Worked rules: "2^3^2" is 2^9 = 512, so ^ groups from the right. "-2^2" is 4, so unary minus
// binds tighter than ^. "-7%3" is 2 and "5%-3" is -1, so a remainder takes the divisor's sign. "x"
// multiplies.
TEST(ExprEvaluate, OperatorsAndPrecedence) {
  const Case cases[] = {
      {"1+2*3", 7, 0, ""},
      {"2^3^2", 512, 0, ""},
      {"-2^2", 4, 0, ""},
      {"2^-1", 0.5, 0, ""},
      {"7%3", 1, 0, ""},
      {"-7%3", 2, 0, ""},
      {"5%-3", -1, 0, ""},
      {"6x7", 42, 0, ""},
      {" 6 x 7 ", 42, 0, ""},
      {"+-+3", -3, 0, ""},
      {"10-4-3", 3, 0, ""},
      {"12/4/3", 1, 0, ""},
      {"(1+2)*-(3)", -9, 0, ""},
      {"1/0", kInf, 0, ""},
      {"0^-1", kInf, 0, ""},
      {"2^64", 18446744073709551616.0, 0, ""},
      {"pow(0,2)", 0, 0, ""},
      {"pow(2,-2)", 0.25, 0, ""},
      {"0^0", 1, 0, ""},
      // A non-whole exponent goes through logarithms: negative bases give NaN, and so do
      // exponents too large to be tested for wholeness.
      {"(-8)^(1/3)", kNaN, 0, ""},
      {"(-2)^1e30", kNaN, 0, ""},
      {"2^1e30", kInf, 0, ""},
  };
  // Every expected value here is exact in a double, so exact comparison is used.
  for (const Case &c : cases) expect_case(c, 0);
}

// Prefixes: "0x" is hex, a leading 0 is octal, "0t" is decimal, and "0bN:" is base N. An exponent
// scales by the number's own base: "0b2:1e3" is 1*2^3 = 8, and "010e2" is 8*8^2 = 512. In hex, e
// is a digit, so "0x1e5" is 485.
TEST(ExprEvaluate, NumbersInEveryBase) {
  const Case cases[] = {
      {"0x1F", 31, 0, ""},
      {"017", 15, 0, ""},
      {"0t17", 17, 0, ""},
      {"0b2:101", 5, 0, ""},
      {"0b2:1.1", 1.5, 0, ""},
      {"1e3", 1000, 0, ""},
      {"2.5E-2", 0.025, 0, ""},
      {"0b2:1e3", 8, 0, ""},
      {"0x1e5", 485, 0, ""},
      {"010e2", 512, 0, ""},
      {"0.25", 0.25, 0, ""},
      {".5", 0.5, 0, ""},
      {"-.5", -0.5, 0, ""},
      {"0", 0, 0, ""},
      {"0b36:zZ", 35 * 36 + 35, 0, ""},
      // Above base 36 only the alphanumerics are digits: the text's end stops the digits.
      {"0b99:1", 1, 0, ""},
      {"0b99999999999999999999:1", 1, 0, ""},
      {"1e99999999999999999999", kInf, 0, ""},
      {"1e-99999999999999999999", 0, 0, ""},
      {"0e99999999999999999999", 0, 0, ""},
      {"0b3", 0, -1, "expr: expecting ':': 0b3[]\n"},
      {"0b2;1", 0, -1, "expr: expecting ':': 0b2[;]1\nexpr: garbage in expression: 0b2[;]1\n"},
      {"08", 0, -1, "expr: garbage in expression: 0[8]\n"},
  };
  for (const Case &c : cases) expect_case(c, 1e-12);
}

TEST(ExprEvaluate, NamedFunctionsAndConstants) {
  const Case cases[] = {
      {"pi", 3.141592653589793, 0, ""},
      {"e", 2.718281828459045, 0, ""},
      {"2*pi", 6.283185307179586, 0, ""},
      {"sqrt(16)", 4, 0, ""},
      {"exp(1)", 2.718281828459045, 0, ""},
      {"log(e)", 1, 0, ""},
      {"sin(pi/2)", 1, 0, ""},
      {"cos(pi)", -1, 0, ""},
      {"tan(pi/4)", 1, 0, ""},
      {"asin(1)", 1.5707963267948966, 0, ""},
      {"acos(0)", 1.5707963267948966, 0, ""},
      {"atan(1)", 0.7853981633974483, 0, ""},
      {"sind(30)", 0.5, 0, ""},
      {"cosd(60)", 0.5, 0, ""},
      {"tand(45)", 1, 0, ""},
      {"dasin(0.5)", 30, 0, ""},
      {"dacos(0.5)", 60, 0, ""},
      {"datan(1)", 45, 0, ""},
      {"floor(-2.5)", -3, 0, ""},
      {"ceil(2.1)", 3, 0, ""},
      {"pow(2, 10)", 1024, 0, ""},
      {"atan2(1, 1)", 0.7853981633974483, 0, ""},
      {"datan2(1,1)", 45, 0, ""},
      {"2^0.5", 1.4142135623730951, 0, ""},
      {"asin(2)", kNaN, 0, ""},
      {"sqrt(-1)", kNaN, 0, ""},
  };
  for (const Case &c : cases) expect_case(c, 1e-12);
}

// A fault where nothing has been read yet gives state -2, and a later fault gives -1. The returned
// value is what was read before the fault; for example, "2+" gives 2.
TEST(ExprEvaluate, ErrorLinesMarkTheFault) {
  const Case cases[] = {
      {"abc", 0, -2, "expr: bad numerical expression: [abc]\n"},
      {"Pi", 0, -2, "expr: bad numerical expression: [Pi]\n"},
      {"2+", 2, -1, "expr: syntax error: 2+[]\n"},
      {"3 4", 3, -1, "expr: garbage in expression: 3 [4]\n"},
      {"", 0, -2, "expr: syntax error: []\n"},
      {")", 0, -2, "expr: syntax error: [)]\nexpr: garbage in expression: [)]\n"},
      // Leading blanks read nothing, so a fault right after them is still at the start.
      {"  )", 0, -2, "expr: syntax error:   [)]\nexpr: garbage in expression:   [)]\n"},
      {" abc", 0, -2, "expr: bad numerical expression:  [abc]\n"},
      {"   ", 0, -2, "expr: syntax error:    []\n"},
      {"2*abc+1", 1, -1, "expr: bad numerical expression: 2*[abc]+1\n"},
      // The state of a fault at the start survives later faults...
      {"x+", 0, -2, "expr: bad numerical expression: [x]+\nexpr: syntax error: x+[]\n"},
      // ...but the check for text left over sets it anew.
      {"abc(2)", 0, -1,
       "expr: bad numerical expression: [abc](2)\nexpr: garbage in expression: abc[(]2)\n"},
      {"sqrt(4", 2, -1, "expr: expected ')': sqrt(4[]\n"},
      {"(1+2", 3, -1, "expr: expected ')': (1+2[]\n"},
      // The offending character is skipped and reading goes on.
      {"sqrt 4", 0, -1,
       "expr: expected '(': sqrt [4]\nexpr: syntax error: sqrt 4[]\n"
       "expr: expected ')': sqrt 4[]\n"},
      {"sqrt", 0, -1,
       "expr: expected '(': sqrt[]\nexpr: syntax error: sqrt[]\nexpr: expected ')': sqrt[]\n"},
      {"pow(2;3)", 8, -1, "expr: expected ',': pow(2[;]3)\n"},
      {"2+*3", 2, -1, "expr: syntax error: 2+[*]3\n"},
  };
  for (const Case &c : cases) expect_case(c, 1e-12);
}

// A depth of 500 is accepted and 501 is refused with a syntax error rather than with deep
// recursion. Runs of 100000 operators check that the refusal comes before the stack runs out.
TEST(ExprEvaluate, DeepNestingIsRefusedNotRecursed) {
  struct Nesting {
    std::string text;
    double value;
    int state;
  };
  const Nesting cases[] = {
      {std::string(500, '(') + "7" + std::string(500, ')'), 7, 0},
      {std::string(501, '(') + "7" + std::string(501, ')'), 0, -1},
      {std::string(500, '-') + "7", 7, 0},
      {std::string(100000, '-') + "7", 0, -1},
      {[] {
         std::string s;
         for (int i = 0; i < 100000; i++) s += "2^";
         return s + "2";
       }(),
       0, -1},
      {std::string(100000, '(') + "1", 0, -1},
      {[] {
         std::string s;
         for (int i = 0; i < 100000; i++) s += "sqrt(";
         return s;
       }(),
       0, -1},
  };
  for (const Nesting &c : cases) {
    // Only the first 8 characters and the length go into the trace, because the texts run to
    // 500000 characters.
    SCOPED_TRACE(c.text.substr(0, 8) + "... (" + std::to_string(c.text.size()) + ")");
    Evaluated e = evaluate(c.text);
    EXPECT_EQ(c.state, e.state);
    if (c.state == 0) {
      EXPECT_EQ(c.value, e.value);
      EXPECT_EQ("", e.out);
    } else {
      // One line, and it is the nesting fault.
      EXPECT_EQ(0u, e.out.rfind("expr: syntax error: ", 0));
      // The first newline is the last character, so there is exactly one line.
      EXPECT_EQ(e.out.size() - 1, e.out.find('\n'));
    }
  }
}

TEST(ExprEvaluate, ExptAndErrorLineOutsideAnEvaluation) {
  EXPECT_EQ(1024.0L, expt(2, 10));
  EXPECT_EQ(1.0L, expt(7, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(1.0L, expt(2, -3));
  EXPECT_EQ("expt: can't do negative exponents\n", testing::internal::GetCapturedStderr());

  // The state is cleared first so the check below shows that expr_error itself sets -2 for a fault
  // marked at the start of the text.
  expr_state = 0;
  testing::internal::CaptureStdout();
  expr_error("tail", 2, "odd");
  EXPECT_EQ("expr: odd: [ta]il\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(-2, expr_state);
}

}  // namespace
