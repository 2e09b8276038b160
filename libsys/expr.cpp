/*
 * Evaluates an arithmetic text to a double by recursive descent over one shared Reader. sum
 * handles + and -, term handles *, x, / and %, power handles a right-associative ^, unary handles
 * signs, and primary reads numbers, parentheses and the names in kFunctions. expr_evaluate resets
 * the Reader, runs sum and reports any trailing text. Errors go through expr_error, which prints
 * the text with the bad part bracketed and sets expr_state; reading then goes on with that part
 * counted as 0. Each recursive path passes through nested, which caps the depth and, once tripped,
 * sets bailed so every loop unwinds without reading further.
 */
#include "expr.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cctype>

// Set by expr_evaluate and expr_error; expr_error never turns a -2 back into -1.
int expr_state = 0;

namespace {

// All arithmetic is done in long double; the result is narrowed to double only at the end of
// expr_evaluate.
typedef long double num;

// Deeper nesting than this is refused so that hostile text cannot exhaust the stack.
const int kMaxDepth = 500;

// Used by the degree variants: sind, cosd and tand multiply their argument by kDegree before the
// radian function, and dasin, dacos, datan and datan2 multiply a radian result by kRadian.
const double kDegree = 0.017453292519943295;
const double kRadian = 57.29577951308232;

struct Reader {
  const char *start = nullptr;  // text of the evaluation under way, for the error lines
  const char *first = nullptr;  // its first non-blank character: nothing read before it
  const char *pos = nullptr;
  // Levels entered through nested, compared with kMaxDepth.
  int depth = 0;
  bool bailed = false;  // nesting limit hit: unwind without reading further
};

// The single state shared by all parsing functions. expr_evaluate assigns a fresh Reader before
// and after each evaluation, so expr_error called outside an evaluation sees a null start.
Reader rd;

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Only the 36 alphanumerics carry digit values, so no base can make other bytes (the
// terminating NUL included) count as digits.
int digit_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Appends decimal digit d to n, clamping at INT_MAX instead of overflowing: n = 214748364 with d =
// 8 gives INT_MAX, since 214748364 > (INT_MAX - 8) / 10 = 214748363.
int saturating_digit(int n, int d) { return n > (INT_MAX - d) / 10 ? INT_MAX : n * 10 + d; }

void skip_blanks() {
  while (isspace(static_cast<unsigned char>(*rd.pos))) rd.pos++;
}

num sum();
num power();
num unary();

// Runs one nested level of the grammar, or reports the text as unreadable when the
// nesting is too deep.
num nested(num (*level)()) {
  if (rd.bailed) return 0;
  if (rd.depth >= kMaxDepth) {
    expr_error(rd.pos, 1, "syntax error");
    // bailed makes every later nested, expect and loop return at once, so nothing further is read
    // or reported.
    rd.bailed = true;
    return 0;
  }
  rd.depth++;
  num v = level();
  rd.depth--;
  return v;
}

// Reads the expected character; otherwise reports it and skips the offending character.
void expect(char c, const char *message) {
  if (rd.bailed) return;
  skip_blanks();
  if (*rd.pos == c) {
    rd.pos++;
    return;
  }
  expr_error(rd.pos, 1, message);
  // Skipping the bad character keeps the reader moving. At the terminating NUL it stays put, so
  // later reads still stop there.
  if (*rd.pos) rd.pos++;
}

bool is_whole(num b) {
  // From 2^63 on, the int64_t cast would be undefined, so such exponents and NaN take the
  // logarithm route.
  if (std::isnan(b) || std::fabs(b) >= 9223372036854775808.0L) return false;
  return b == static_cast<num>(static_cast<int64_t>(b));
}

num raise(num a, num b) {
  if (a == 0 && b > 0) return 0;
  if (!is_whole(b)) return std::exp2(b * std::log2(a));
  if (b == 0) return 1;
  // A negative whole exponent inverts the base first, so 2^-3 becomes 0.5^3 = 0.125.
  if (b < 0) {
    a = 1 / a;
    b = -b;
  }
  // Binary exponentiation over the exponent's bits. For a = 2 and b = 5 (bits 101), r becomes 2
  // while a squares to 4 and then 16, and the last bit gives r = 2 * 16 = 32.
  uint64_t n = static_cast<uint64_t>(b);
  num r = 1;
  while (n) {
    if (n & 1) r *= a;
    a *= a;
    n >>= 1;
  }
  return r;
}

// Floor-based remainder, so the result takes the sign of b. modulo(-7, 3) has q = floor(-2.33) =
// -3 and gives -7 + 9 = 2.
num modulo(num a, num b) {
  double q = static_cast<double>(std::floor(a / b));
  double d = static_cast<double>(b);
  return a - static_cast<num>(q) * d;
}

// Accumulates digits of the base onto v; count, when given, counts them.
num read_digits(num v, int base, int *count) {
  int d;
  while ((d = digit_value(static_cast<unsigned char>(*rd.pos))) >= 0 && d < base) {
    v = v * base + d;
    // The count saturates at INT_MAX rather than overflowing.
    if (count && *count < INT_MAX) (*count)++;
    rd.pos++;
  }
  return v;
}

// Reads an unsigned literal whose 0 prefix picks the base: 0x gives hexadecimal, 0t decimal, 0bN:
// base N, and 0 followed by anything else octal. 0. keeps base 10 and leaves the point to the
// fraction code.
num number() {
  int base = 10;
  if (rd.pos[0] == '0') {
    switch (rd.pos[1]) {
      case 'x': base = 16; rd.pos += 2; break;
      case 't': base = 10; rd.pos += 2; break;
      case '.': rd.pos += 1; break;
      case 'b':
        rd.pos += 2;
        // 0b3:12 reads base 3, then digits 1 and 2, giving 1 * 3 + 2 = 5.
        base = 0;
        while (is_digit(*rd.pos)) base = saturating_digit(base, *rd.pos++ - '0');
        if (*rd.pos == ':')
          rd.pos++;
        else
          expr_error(rd.pos, 1, "expecting ':'");
        break;
      default: base = 8; rd.pos += 1; break;
    }
  }
  num v = read_digits(0, base, nullptr);
  if (*rd.pos == '.') {
    rd.pos++;
    int places = 0;
    v = read_digits(v, base, &places);
    // The fraction's digits are read as one integer and then scaled back: 1.25 reads 125 with
    // places = 2 and is divided by 10^2.
    v /= expt(base, places);
  }
  // Reached only when e is not a digit of the base, so in hexadecimal 0x1e is the number 30. The
  // exponent scales by powers of the base: octal 010e1 is 8 * 8^1 = 64.
  if (*rd.pos == 'e' || *rd.pos == 'E') {
    rd.pos++;
    bool negative = false;
    if (*rd.pos == '+') {
      rd.pos++;
    } else if (*rd.pos == '-') {
      negative = true;
      rd.pos++;
    }
    int n = 0;
    while (is_digit(*rd.pos)) n = saturating_digit(n, *rd.pos++ - '0');
    // Zero stays zero: a huge scale must not turn it into 0 * inf.
    if (v != 0) {
      num scale = expt(base, n);
      v = negative ? v / scale : v * scale;
    }
  }
  return v;
}

// One entry of the name table; name() uses only the field that args selects.
struct Function {
  const char *name;
  int args;  // 0 constant, 1 or 2 arguments
  num (*one)(num);
  num (*two)(num, num);
  double constant;
};

num f_sqrt(num x) { return std::sqrt(x); }
num f_exp(num x) { return std::exp(x); }
num f_log(num x) { return std::log(x); }
num f_sin(num x) { return std::sin(x); }
num f_cos(num x) { return std::cos(x); }
num f_tan(num x) { return std::tan(x); }
// The inverse functions are built on atan2: asin(x) is the angle whose tangent is x / sqrt(1 -
// x^2).
num f_asin(num x) { return std::atan2(x, std::sqrt(1 - x * x)); }
num f_acos(num x) { return std::atan2(std::sqrt(1 - x * x), x); }
num f_atan(num x) { return std::atan2(x, num(1)); }
num f_sind(num x) { return std::sin(x * kDegree); }
num f_cosd(num x) { return std::cos(x * kDegree); }
num f_tand(num x) { return std::tan(x * kDegree); }
num f_dasin(num x) { return f_asin(x) * kRadian; }
num f_dacos(num x) { return f_acos(x) * kRadian; }
num f_datan(num x) { return f_atan(x) * kRadian; }
num f_floor(num x) { return std::floor(x); }
num f_ceil(num x) { return std::ceil(x); }
num f_pow(num a, num b) { return raise(a, b); }
num f_atan2(num a, num b) { return std::atan2(a, b); }
num f_datan2(num a, num b) { return std::atan2(a, b) * kRadian; }

// Searched linearly by name(); the first entry whose name matches in both text and length wins.
const Function kFunctions[] = {
    {"pi", 0, nullptr, nullptr, 3.141592653589793},
    {"e", 0, nullptr, nullptr, 2.718281828459045},
    {"sqrt", 1, f_sqrt, nullptr, 0},   {"exp", 1, f_exp, nullptr, 0},
    {"log", 1, f_log, nullptr, 0},     {"sin", 1, f_sin, nullptr, 0},
    {"cos", 1, f_cos, nullptr, 0},     {"tan", 1, f_tan, nullptr, 0},
    {"asin", 1, f_asin, nullptr, 0},   {"acos", 1, f_acos, nullptr, 0},
    {"atan", 1, f_atan, nullptr, 0},   {"sind", 1, f_sind, nullptr, 0},
    {"cosd", 1, f_cosd, nullptr, 0},   {"tand", 1, f_tand, nullptr, 0},
    {"dasin", 1, f_dasin, nullptr, 0}, {"dacos", 1, f_dacos, nullptr, 0},
    {"datan", 1, f_datan, nullptr, 0}, {"floor", 1, f_floor, nullptr, 0},
    {"ceil", 1, f_ceil, nullptr, 0},   {"pow", 2, nullptr, f_pow, 0},
    {"atan2", 2, nullptr, f_atan2, 0}, {"datan2", 2, nullptr, f_datan2, 0},
};

// A name is the longest run of letters and digits, so sin2 is looked up whole rather than as sin
// followed by 2.
num name() {
  const char *from = rd.pos;
  while (is_letter(*rd.pos) || is_digit(*rd.pos)) rd.pos++;
  size_t length = rd.pos - from;
  for (const Function &f : kFunctions) {
    // Without the length check, the text e would match exp, since strncmp compares only length
    // characters.
    if (strlen(f.name) != length || strncmp(f.name, from, length) != 0) continue;
    if (f.args == 0) return f.constant;
    expect('(', "expected '('");
    num a = nested(sum);
    num b = 0;
    if (f.args == 2) {
      expect(',', "expected ','");
      b = nested(sum);
    }
    expect(')', "expected ')'");
    // Arguments are read even after a missing parenthesis or comma was reported; a part that could
    // not be read counts as 0.
    return f.args == 1 ? f.one(a) : f.two(a, b);
  }
  // The whole unknown name is bracketed and counts as 0, as in [abc].
  expr_error(from, static_cast<int>(length), "bad numerical expression");
  return 0;
}

num primary() {
  skip_blanks();
  char c = *rd.pos;
  // A leading point also starts a number; number leaves the base at 10 and reads the fraction.
  if (is_digit(c) || c == '.') return number();
  if (c == '(') {
    rd.pos++;
    num v = nested(sum);
    expect(')', "expected ')'");
    return v;
  }
  if (is_letter(c)) return name();
  expr_error(rd.pos, 1, "syntax error");
  return 0;
}

num unary() {
  skip_blanks();
  // Plus signs are dropped, and a minus recurses, so --3 is 3. A sign binds tighter than ^: -2^2
  // reads -2 first and gives 4.
  while (*rd.pos == '+') {
    rd.pos++;
    skip_blanks();
  }
  if (*rd.pos == '-') {
    rd.pos++;
    return -nested(unary);
  }
  return primary();
}

num power() {
  num a = unary();
  if (rd.bailed) return a;
  skip_blanks();
  if (*rd.pos != '^') return a;
  rd.pos++;
  // Recursing on the right side makes ^ right-associative: 2^3^2 is 2^9 = 512.
  num b = nested(power);
  return raise(a, b);
}

num term() {
  num v = power();
  for (;;) {
    if (rd.bailed) return v;
    skip_blanks();
    char op = *rd.pos;
    // x is a multiplication sign as well. A 0x prefix never reaches here, because number consumes
    // it.
    if (op != '*' && op != 'x' && op != '/' && op != '%') return v;
    rd.pos++;
    num w = power();
    if (op == '/')
      v /= w;
    else if (op == '%')
      v = modulo(v, w);
    else
      v *= w;
  }
}

num sum() {
  num v = term();
  for (;;) {
    if (rd.bailed) return v;
    skip_blanks();
    char op = *rd.pos;
    if (op != '+' && op != '-') return v;
    rd.pos++;
    num w = term();
    v = op == '+' ? v + w : v - w;
  }
}

}  // namespace

long double expt(long double base, int n) {
  if (n < 0) {
    fputs("expt: can't do negative exponents\n", stderr);
    return 1;
  }
  long double r = 1;
  while (n) {
    if (n & 1) r *= base;
    base *= base;
    n >>= 1;
  }
  return r;
}

void expr_error(const char *position, int length, const char *message) {
  // The printed context starts at the current text when position lies within it; otherwise the
  // line starts at position itself.
  const char *start = rd.start && position >= rd.start ? rd.start : position;
  size_t rest = strlen(position);
  size_t marked = length < 0 ? 0 : static_cast<size_t>(length);
  // Marking past the end is clamped. At the NUL after 2+ nothing is marked, and the line reads
  // 2+[].
  if (marked > rest) marked = rest;
  printf("expr: %s: ", message);
  fwrite(start, 1, position - start, stdout);
  putchar('[');
  fwrite(position, 1, marked, stdout);
  putchar(']');
  fputs(position + marked, stdout);
  putchar('\n');
  // The parser's own message follows on standard error; keep the two in order.
  fflush(stdout);
  const char *first = rd.start ? rd.first : position;
  // An error at or before the first non-blank character means nothing usable was read, which gives
  // -2.
  if (expr_state != -2) expr_state = position <= first ? -2 : -1;
}

double expr_evaluate(const char *text) {
  // A null text is read as an empty one, which reports a syntax error at its first character and
  // gives -2 with value 0.
  if (!text) text = "";
  expr_state = 0;
  rd = Reader();
  rd.start = rd.pos = text;
  skip_blanks();
  // first is taken after the leading blanks, so an error on the first visible character still
  // counts as -2.
  rd.first = rd.pos;
  num v = sum();
  if (!rd.bailed) {
    skip_blanks();
    if (*rd.pos) {
      expr_error(rd.pos, 1, "garbage in expression");
      expr_state = rd.pos > rd.first ? -1 : -2;
    }
  }
  // Cleared again so that expr_error called between evaluations does not point into this text.
  rd = Reader();
  return static_cast<double>(v);
}
