/*
 * Exercises arg_parse, arg_make_list and arg_read_line through table-driven gtest cases. Each case
 * builds an Argv and runs the parse inside capture, which returns the code and both output streams
 * for comparison with exact expected text; the destinations are checked afterwards. with_stdin
 * swaps a pipe in for standard input around calls that read -stdin lines. Heap strings from S
 * codes are released through take or free after each case. The settings test resets the global
 * settings to 0, 1 and 24 after each of its parses, the values the other tables' expected text is
 * written for.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arg.h"
#include "testkit.h"

namespace {

// An argument vector built from strings; argv[0] is the program name.
class Argv {
 public:
  // Delegates so that a single constructor prepends the program name.
  Argv(std::initializer_list<std::string> words) : Argv(std::vector<std::string>(words)) {}
  explicit Argv(const std::vector<std::string> &words) : words_{"prog"} {
    words_.insert(words_.end(), words.begin(), words.end());
    // pointers_ points into this object's own strings, so words_ must not change after
    // construction; the trailing null matches a real argv.
    for (std::string &w : words_) pointers_.push_back(&w[0]);
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char **argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char *> pointers_;
};

struct Outcome {
  int code;
  std::string err;
  std::string out;
};

// Runs parse once and returns its code with what output_of collected; the cases match err against
// standard-error messages and out against the evaluator's lines.
Outcome capture(const std::function<int()> &parse) {
  int code = 0;
  testkit::Output o = testkit::output_of([&] { code = parse(); });
  return {code, o.err, o.out};
}

// Feeds text to the parser's standard input through a pipe for the length of one call.
int with_stdin(const std::string &text, const std::function<int()> &call) {
  int fds[2];
  // The whole text is written before the call reads any of it, so it must fit in the pipe's buffer
  // or write blocks. Closing the write end lets the reader see end of input after the text.
  if (pipe(fds) != 0) abort();
  if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
  close(fds[1]);
  // Saved so that the real standard input comes back after the call.
  int saved = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  // stdin may still carry an end-of-file flag from an earlier call; clearing it lets the stream
  // read the new pipe.
  clearerr(stdin);
  int r = call();
  dup2(saved, STDIN_FILENO);
  close(saved);
  clearerr(stdin);
  return r;
}

// One line of the usage list: the format padded to the doc column, then the doc string.
std::string usage_line(const std::string &format, const std::string &doc) {
  // 24 is the doc column the tests leave in arg_doc_column. format must be shorter than 24.
  return format + std::string(24 - format.size(), ' ') + doc + "\n";
}

// Destination for FLAG entries whose value no test reads.
int unused_flag;

// Turns an S result into a comparable string, with (null) for an unset one, then frees it and
// nulls the pointer so nothing is freed twice.
std::string take(char *&s) {
  std::string v = s ? s : "(null)";
  free(s);
  s = nullptr;
  return v;
}

TEST(ArgParse, OneRequiredFile) {
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string err;
    const char *file;
  };
  // A lone - prints the usage list on standard error and returns -4; the %S entry is padded to the
  // 24-character column.
  const Case cases[] = {
      {{}, -3, "regular arg %S (multipath file) not set\n", "(null)"},
      {{"a.mp"}, 0, "", "a.mp"},
      {{"a.mp", "b.mp"}, -4, "extra arg: b.mp\n", "a.mp"},
      {{"-"}, -4, "%S" + std::string(22, ' ') + "multipath file\n", "(null)"},
      {{"-x"}, -4, "unrecognized arg: -x\n", "(null)"},
      // Words that read as numbers or expressions are values, not flags.
      {{"-5"}, 0, "", "-5"},
      {{"-.5"}, 0, "", "-.5"},
      {{"-(1+2)"}, 0, "", "-(1+2)"},
      {{"--x"}, 0, "", "--x"},
      {{"-+3"}, 0, "", "-+3"},
      // A stray closing brace is reported and changes nothing.
      {{"-}", "a.mp"}, 0, "ignoring spurious -}\n", "a.mp"},
      {{"-}"}, -3, "ignoring spurious -}\nregular arg %S (multipath file) not set\n", "(null)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Argv a(c.words);
    char *file = nullptr;
    Outcome o = capture([&] {
      return arg_parse(a.argc(), a.argv(), "%S", &file, "multipath file", nullptr);
    });
    EXPECT_EQ(c.code, o.code);
    EXPECT_EQ(c.err, o.err);
    EXPECT_EQ(c.file, take(file));
  }
}

// Options in the style of a tracker command line.
struct Options {
  char *file = nullptr;
  // -1 lets the loop detect whether the parse reset the FLAG int to 0.
  int fast = -1;
  char *out = nullptr;
  int k = 0;
  int w[3] = {0, 0, 0};
  float f = 0;
  double g = 0;
  // The marker text shows whether a rejected -s value left the buffer alone. Its size is the
  // ARG_STRING_SIZE capacity that an s code assumes.
  char buf[ARG_STRING_SIZE] = "untouched";
  unsigned hex = 0;
  char letter = '?';
};

// An optional positional file plus one entry per code: S makes a heap copy, d, f and F go through
// the evaluator, s fills a buffer, and x and c go through sscanf.
int parse_options(Options &o, Argv &a) {
  return arg_parse(a.argc(), a.argv(),
                   "[%S]", &o.file, "track file",
                   "-fast", FLAG, &o.fast, "fast mode",
                   "-o %S", &o.out, "output prefix",
                   "-k %d", &o.k, "k",
                   "-w %d [%d [%d]]", &o.w[0], &o.w[1], &o.w[2], "one to three widths",
                   "-f %f", &o.f, "float",
                   "-g %F", &o.g, "double",
                   "-s %s", o.buf, "into a buffer",
                   "-x %x", &o.hex, "hexadecimal by sscanf",
                   "-c %c", &o.letter, "one character by sscanf",
                   nullptr);
}

TEST(ArgParse, FlagsValuesAndCounts) {
  struct Case {
    std::vector<std::string> words;
    int code;
    const char *err;
    const char *out;  // the evaluator's lines on standard output
    std::function<void(Options &)> check;
  };
  // The -k cases pin the int conversion: 0xffffffff gives -1 and 4294967296 gives 0, while 1e12,
  // -1e12 and 0/0 give INT32_MIN, and -2.7 is cut toward zero to -2. A flag word is never taken as
  // a value, so -o -fast leaves -o with 0 params.
  const Case cases[] = {
      {{}, 0, "", "", [](Options &o) { EXPECT_EQ(0, o.fast); }},
      {{"-fast", "-fast"}, 0, "warning: more than one -fast flag in arglist\n", "",
       [](Options &o) { EXPECT_EQ(1, o.fast); }},
      {{"-o"}, -3, "you can't give -o %S just 0 params\n", "", nullptr},
      {{"-o", "-fast"}, -3, "you can't give -o %S just 0 params\n", "", nullptr},
      {{"-k", "0xffffffff"}, 0, "", "", [](Options &o) { EXPECT_EQ(-1, o.k); }},
      {{"-k", "2147483647"}, 0, "", "", [](Options &o) { EXPECT_EQ(2147483647, o.k); }},
      {{"-k", "4294967296"}, 0, "", "", [](Options &o) { EXPECT_EQ(0, o.k); }},
      {{"-k", "1e12"}, 0, "", "", [](Options &o) { EXPECT_EQ(INT32_MIN, o.k); }},
      {{"-k", "-1e12"}, 0, "", "", [](Options &o) { EXPECT_EQ(INT32_MIN, o.k); }},
      {{"-k", "0/0"}, 0, "", "", [](Options &o) { EXPECT_EQ(INT32_MIN, o.k); }},
      {{"-k", "-2.7"}, 0, "", "", [](Options &o) { EXPECT_EQ(-2, o.k); }},
      {{"-k", "-(3)"}, 0, "", "", [](Options &o) { EXPECT_EQ(-3, o.k); }},
      {{"-k", "2*3+1"}, 0, "", "", [](Options &o) { EXPECT_EQ(7, o.k); }},
      // Only a value with nothing readable fails; a partly read one keeps what was read.
      {{"-k", "abc"}, -2, "bad -k param\n", "expr: bad numerical expression: [abc]\n", nullptr},
      {{"-k", "2+"}, 0, "", "expr: syntax error: 2+[]\n", [](Options &o) { EXPECT_EQ(2, o.k); }},
      {{"-k", "1", "-k", "2"}, 0, "warning: more than one -k flag in arglist\n", "",
       [](Options &o) { EXPECT_EQ(2, o.k); }},
      // The word after a flag's values goes on to the positional entry.
      {{"-k", "1", "2"}, 0, "", "", [](Options &o) {
         EXPECT_EQ(1, o.k);
         EXPECT_EQ("2", take(o.file));
       }},
      {{"a", "b"}, -4, "extra arg: b\n", "", [](Options &o) { EXPECT_EQ("a", take(o.file)); }},
      // A group hands an entry more words than it has parameters.
      {{"-k", "-{", "1", "2", "-}"}, 0, "warning: 1 unused arg to -k: 2 \n", "",
       [](Options &o) { EXPECT_EQ(1, o.k); }},
      {{"-k", "-{", "1", "-2", "-x", "-}", "t"}, 0, "warning: 2 unused args to -k: -2 -x \n", "",
       [](Options &o) {
         EXPECT_EQ(1, o.k);
         EXPECT_EQ("t", take(o.file));
       }},
      {{"-k", "-{", "5"}, 0, "", "", [](Options &o) { EXPECT_EQ(5, o.k); }},
      {{"-w"}, -3, "you can't give -w %d [%d [%d]] just 0 params\n", "", nullptr},
      {{"-w", "1", "-fast"}, 0, "", "", [](Options &o) {
         EXPECT_EQ(1, o.w[0]);
         EXPECT_EQ(0, o.w[1]);
         EXPECT_EQ(1, o.fast);
       }},
      {{"-w", "1", "2", "3", "4"}, 0, "", "", [](Options &o) {
         EXPECT_EQ(3, o.w[2]);
         EXPECT_EQ("4", take(o.file));
       }},
      // Values converted before a fault keep their new values.
      {{"-w", "1", "abc"}, -2, "bad -w param\n", "expr: bad numerical expression: [abc]\n",
       [](Options &o) { EXPECT_EQ(1, o.w[0]); }},
      {{"-f", "2*pi"}, 0, "", "", [](Options &o) { EXPECT_FLOAT_EQ(6.2831855f, o.f); }},
      {{"-g", "1/3"}, 0, "", "", [](Options &o) { EXPECT_DOUBLE_EQ(1.0 / 3, o.g); }},
      {{"-s", std::string(255, 'a')}, 0, "", "",
       [](Options &o) { EXPECT_EQ(std::string(255, 'a'), o.buf); }},
      {{"-s", std::string(256, 'a')}, -2, "bad -s param\n", "",
       [](Options &o) { EXPECT_STREQ("untouched", o.buf); }},
      {{"-x", "ff"}, 0, "", "", [](Options &o) { EXPECT_EQ(255u, o.hex); }},
      {{"-x", "zz"}, -2, "bad -x param: \"zz\" doesn't match %x\n", "", nullptr},
      {{"-c", "q"}, 0, "", "", [](Options &o) { EXPECT_EQ('q', o.letter); }},
      {{"-q"}, -4, "unrecognized arg: -q\n", "", nullptr},
      {{"-o", "p", "x"}, 0, "", "", [](Options &o) {
         EXPECT_EQ("p", take(o.out));
         EXPECT_EQ("x", take(o.file));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Options o;
    Argv a(c.words);
    Outcome r = capture([&] { return parse_options(o, a); });
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(c.out, r.out);
    // Every case, failing ones included, must leave fast at 0 or 1.
    EXPECT_NE(-1, o.fast) << "FLAG int not reset";
    if (c.check) c.check(o);
    free(o.file);
    free(o.out);
  }
}

TEST(ArgParse, UsageListing) {
  int n, v, fast, width;
  // Lists from arg_make_list are never freed, so this one lives on after the test.
  arg_spec *nested = arg_make_list("-n %d", &n, "count",
                                   "-v", FLAG, &v, "verbose",
                                   nullptr);
  ASSERT_NE(nullptr, nested);
  Argv a{"-"};
  char *file;
  Outcome o = capture([&] {
    return arg_parse(a.argc(), a.argv(),
                     "", "Options:",
                     "%S", &file, "input",
                     "-fast", FLAG, &fast, "fast",
                     "-files", SUBR, +[](int, char **) { return 0; }, "more files",
                     "-sub", SUBLIST, nested, "nested options",
                     "-width %d [%d]", &width, &width, "width (default %d, %s, %.2f)", 640, "px", 1.5,
                     "-a-very-long-flag-name %d", &width, "long",
                     "-section", "a doc line with a name",
                     nullptr);
  });
  // Listing the usage for a bare - still ends the parse with -4.
  EXPECT_EQ(-4, o.code);
  const std::string rule(50, '=');
  // A SUBR format gains " ...", and a SUBLIST's nested entries sit between two 50-character rules
  // after its own line. A format that reaches the column puts its doc on the next line, indented
  // to 24. Doc conversions are filled from the arguments that follow the doc string.
  EXPECT_EQ("Options:\n" + usage_line("%S", "input") + usage_line("-fast", "fast") +
                usage_line("-files ...", "more files") + usage_line("-sub", "nested options") +
                rule + "\n" + usage_line("-n %d", "count") + usage_line("-v", "verbose") + rule +
                "\n" + usage_line("-width %d [%d]", "width (default 640, px, 1.50)") +
                "-a-very-long-flag-name %d\n" + std::string(24, ' ') + "long\n" +
                usage_line("-section", "a doc line with a name"),
            o.err);
}

TEST(ArgParse, DocStringConversions) {
  struct Case {
    std::function<int(Argv &)> parse;
    const char *doc_line;  // the usage line of the second entry
    const char *err;       // anything printed before the usage
  };
  const std::string long_doc(300, 'd');
  // Each doc's arguments are consumed by conversion type, or the following -end entry would be
  // misread. An unknown code such as %q is echoed after a message and still takes one argument,
  // since the %d that follows prints 2.
  const Case cases[] = {
      // Arguments are taken by their real types and the entries after them still line up.
      {[](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "", "%ld %x %X %c %5.1e %g %%", 1L << 40, 255, 255,
                          'z', 12345.0, 0.5, "-end", FLAG, &unused_flag, "end", nullptr);
       },
       "1099511627776 ff ff z 1.2e+04 0.5 %\n", ""},
      {[](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "", "%-4d|%s|%10s", 7, "ab", "right", "-end", FLAG,
                          &unused_flag, "end", nullptr);
       },
       "7   |ab|     right\n", ""},
      // Without conversions a doc string is kept as written.
      {[](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "", "100%%", "-end", FLAG, &unused_flag, "end", nullptr);
       },
       "100%%\n", ""},
      {[](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "", "a %q b %d", 1, 2, "-end", FLAG, &unused_flag, "end",
                          nullptr);
       },
       "a %q b 2\n", "arg: unknown format code %q in a %q b %d\n"},
      {[](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "", "%d then %", 3, "-end", FLAG, &unused_flag, "end",
                          nullptr);
       },
       "3 then %\n", "arg: premature end of string in (%d then %)\n"},
  };
  for (const Case &c : cases) {
    Argv a{"-"};
    Outcome o = capture([&] { return c.parse(a); });
    EXPECT_EQ(-4, o.code);
    EXPECT_EQ(std::string(c.err) + c.doc_line + usage_line("-end", "end"), o.err);
  }
  // A formatted doc string longer than its 256 bytes is cut, not overrun.
  Argv a{"-"};
  Outcome o = capture([&] {
    return arg_parse(a.argc(), a.argv(), "", "%s", long_doc.c_str(), nullptr);
  });
  EXPECT_EQ(std::string(255, 'd') + "\n", o.err);
}

TEST(ArgParse, BadCallsFailBeforeAnyWord) {
  struct Case {
    std::function<int(Argv &)> parse;
    const char *err;
  };
  int i;
  char *s;
  auto subr = +[](int, char **) { return 0; };
  std::string too_many = "-p ";
  // 32 %d parameters would need mask bits for 0 through 32 values, which is 33 bits, one more than
  // the uint32_t mask holds.
  for (int k = 0; k < 32; k++) too_many += "%d";
  const Case cases[] = {
      {[](Argv &a) { return arg_parse(0, a.argv(), nullptr); },
       "arg_parse: first arg to arg_parse (0) doesn't look like argc\n"},
      {[](Argv &a) { return arg_parse(10001, a.argv(), nullptr); },
       "arg_parse: first arg to arg_parse (10001) doesn't look like argc\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), "-o %S x", &s, "o", nullptr); },
       "arg: bad format string (-o %S x)\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), "-o %S %", &s, "o", nullptr); },
       "arg: bad format string (-o %S %)\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), "-o %5", &s, "o", nullptr); },
       "arg: bad format string (-o %5)\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), "-o [%S] %d", &s, &i, "o", nullptr); },
       "bad format (-o [%S] %d), nothing allowed after ']'s\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), too_many.c_str(), nullptr); },
       "out of bits in parammask! too many params to -p\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), FLAG, &i, "f", nullptr); },
       "bad arg call: missing format string after \"\"\n"},
      {[&](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "-a", FLAG, &i, "doc a", SUBR, subr, "b", nullptr);
       },
       "bad arg call: missing format string after \"doc a\"\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), "-o %S", &s, FLAG, &i, "o", nullptr); },
       "arg: FLAG doesn't belong in -o %S paramlist\n"},
      {[&](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "-a", FLAG, &i, SUBR, subr, "a", nullptr);
       },
       "arg: SUBR doesn't belong in -a paramlist\n"},
      {[&](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "", SUBLIST, arg_make_list("-n", FLAG, &i, "n", nullptr),
                          "sub", nullptr);
       },
       "arg: sublist must be given a flag name\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), "-o %S", &s, nullptr); },
       "bad arg call: missing doc string after \"-o %S\"\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), "-a", FLAG, &i, nullptr); },
       "bad arg call: missing doc string after \"-a\"\n"},
      {[&](Argv &a) { return arg_parse(a.argc(), a.argv(), "", FLAG, &i, "nameless", nullptr); },
       "arg: flag must be given a flag name\n"},
      // A nested list that failed to build arrives as null.
      {[&](Argv &a) {
         return arg_parse(a.argc(), a.argv(), "-sub", SUBLIST, arg_make_list("-x %", &i, "x", nullptr),
                          "sub", nullptr);
       },
       "arg: bad format string (-x %)\nbad arg call: missing entry list after \"-sub\"\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    // A parse that went on to walk its words would report the unknown -i or reset a FLAG int; an
    // unchanged i shows the call failed first.
    i = 5;
    Argv a{"-i"};
    Outcome o = capture([&] { return c.parse(a); });
    EXPECT_EQ(-1, o.code);
    EXPECT_EQ(c.err, o.err);
    EXPECT_EQ(5, i) << "the parse went on";
  }
}

// Words handed to a SUBR entry, collected per call.
std::vector<std::vector<std::string>> subr_calls;

// Records each call's words and checks that the list ends with a null after count entries, as a
// SUBR receives it.
int collect(int count, char **words) {
  subr_calls.emplace_back(words, words + count);
  EXPECT_EQ(nullptr, words[count]);
  return 0;
}

TEST(ArgParse, SubroutinesAndNestedLists) {
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string err;
    std::vector<std::vector<std::string>> calls;
    int n, v, fast;
  };
  // p goes to the optional positional entry and the remaining values to the nameless SUBR. An
  // error inside -sub is printed but does not change the outer result, which stays 0.
  const Case cases[] = {
      {{"-files", "a", "b", "-fast"}, 0, "", {{"a", "b"}}, 0, 0, 1},
      // Inner braces are values; gathering goes on after the group while words are values.
      {{"-files", "-{", "-c", "-{", "x", "-}", "-}", "d", "-fast"}, 0, "",
       {{"-c", "-{", "x", "-}", "d"}}, 0, 0, 1},
      // A catch-all takes value words no positional entry takes.
      {{"p", "q", "r"}, 0, "", {{"q", "r"}}, 0, 0, 0},
      {{"-files"}, 0, "", {{}}, 0, 0, 0},
      // Flags of a nested list are found at the top level too.
      {{"-n", "3", "-v"}, 0, "", {}, 3, 1, 0},
      {{"-sub", "-{", "-n", "4", "-v", "-}"}, 0, "", {}, 4, 1, 0},
      // A nested parse resets the nested FLAG ints and keeps its result to itself.
      {{"-v", "-sub", "-{", "-n", "4", "-}"}, 0, "", {}, 4, 0, 0},
      {{"-sub", "-{", "-n", "nope", "-}"}, 0, "bad -n param\n", {}, 0, 0, 0},
      {{"-sub", "-{", "-", "-}"}, 0, usage_line("-n %d", "count") + usage_line("-v", "verbose"),
       {}, 0, 0, 0},
      {{"-sub", "-{", "-n", "1", "-n", "2", "-}"}, 0, "warning: more than one -n flag in arglist\n",
       {}, 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    // v and fast start at -1, so an expected 0 shows that the parse reset them.
    int n = 0, v = -1, fast = -1;
    char *file = nullptr;
    subr_calls.clear();
    // Rebuilt in each case because the list holds pointers to this iteration's n and v.
    arg_spec *nested = arg_make_list("-n %d", &n, "count", "-v", FLAG, &v, "verbose", nullptr);
    Argv a(c.words);
    Outcome o = capture([&] {
      return arg_parse(a.argc(), a.argv(),
                       "[%S]", &file, "file",
                       "-fast", FLAG, &fast, "fast",
                       "-files", SUBR, collect, "files",
                       "", SUBR, collect, "the rest",
                       "-sub", SUBLIST, nested, "nested",
                       nullptr);
    });
    EXPECT_EQ(c.code, o.code);
    EXPECT_EQ(c.err, o.err);
    EXPECT_EQ(c.calls, subr_calls);
    EXPECT_EQ(c.n, n);
    EXPECT_EQ(c.v, v);
    EXPECT_EQ(c.fast, fast);
    free(file);
  }
}

TEST(ArgParse, ReadsArgumentLinesFromStandardInput) {
  struct Case {
    std::string input;
    int code;
    const char *err;
    const char *out, *file;
    int n, v;
  };
  // f\n-n 3 has no final newline, so the unfinished -n 3 line is dropped and n stays 0. An error
  // on one line is returned at the end, while later lines still apply.
  const Case cases[] = {
      {"-o \"a b\"\n-n 5 -v\nfile.mp\n", 0, "", "a b", "file.mp", 5, 1},
      {"-o 'say \"hi\"' f\n", 0, "", "say \"hi\"", "f", 0, 0},
      {"-o \"x\\ty\" f\n", 0, "", "x\ty", "f", 0, 0},
      {"-o \"two\nlines\" f\n", 0, "", "two\nlines", "f", 0, 0},
      {"-o a\\ f\n", 0, "", "a", "f", 0, 0},
      {"\n\n  \t\nf\n", 0, "", "(null)", "f", 0, 0},
      // Values and counts carry from line to line.
      {"-v\n-v f\n", 0, "warning: more than one -v flag in arglist\n", "(null)", "f", 0, 1},
      {"f\ng\n", -4, "extra arg: g\n", "(null)", "f", 0, 0},
      // A failed line is remembered and the reading goes on.
      {"-q\n-n 2 f\n", -4, "unrecognized arg: -q\n", "(null)", "f", 2, 0},
      // The required entry is checked once, after the last line.
      {"-v\n", -3, "regular arg %S (file) not set\n", "(null)", "(null)", 0, 1},
      {"f\n-n 3", 0, "", "(null)", "f", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    char *out = nullptr, *file = nullptr;
    int n = 0, v = -1;
    // -stdin as the only word makes the parse read its words from standard input.
    Argv a{"-stdin"};
    Outcome o = capture([&] {
      return with_stdin(c.input, [&] {
        return arg_parse(a.argc(), a.argv(),
                         "%S", &file, "file",
                         "-o %S", &out, "output",
                         "-n %d", &n, "count",
                         "-v", FLAG, &v, "verbose",
                         nullptr);
      });
    });
    EXPECT_EQ(c.code, o.code);
    EXPECT_EQ(c.err, o.err);
    EXPECT_EQ(c.out, take(out));
    EXPECT_EQ(c.file, take(file));
    EXPECT_EQ(c.n, n);
    EXPECT_EQ(c.v, v);
  }
}

TEST(ArgReadLine, SplitsQuotesAndEscapes) {
  struct Case {
    std::string input;
    std::vector<std::vector<std::string>> lines;  // then the end of input
    int quote_after;
  };
  // \0 ends a word as a C string, so x\0y gives x, and \n yields a newline that separates words.
  // An unclosed quote yields no line and leaves quote holding the quote character.
  const Case cases[] = {
      {"a  b\tc\n", {{"a", "b", "c"}}, 0},
      {"\"\" ''\n", {{"", ""}}, 0},
      {"ab\"c d\"e\n", {{"abc de"}}, 0},
      {"'it\"s'\n", {{"it\"s"}}, 0},
      {"\\\"a \\\\ \\q\n", {{"\"a", "\\", "q"}}, 0},
      // An escaped NUL ends the word as a C string; an escaped newline separates words.
      {"x\\0y \\b\\f\\n\\r\\v\n", {{"x", "\b\f", "\r\v"}}, 0},
      {"a\\ b\\\nc\n", {{"a", "b", "c"}}, 0},
      {"\"a\nb\" c\nd\n", {{"a\nb", "c"}, {"d"}}, 0},
      {"one\ntwo", {{"one"}}, 0},
      {"'open\n", {}, '\''},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    // fmemopen serves the case text as a stream, so no file is needed.
    FILE *f = fmemopen(const_cast<char *>(c.input.data()), c.input.size(), "r");
    ASSERT_NE(nullptr, f);
    char buf[ARG_LINE_SIZE];
    char *words[ARG_LINE_WORDS];
    int quote = 0;
    std::vector<std::vector<std::string>> lines;
    int n;
    // Reads lines until a negative result, which the check below requires to be -1, the end of
    // input.
    while ((n = arg_read_line(f, buf, words, &quote)) >= 0)
      lines.emplace_back(words, words + n);
    fclose(f);
    EXPECT_EQ(-1, n);
    EXPECT_EQ(c.lines, lines);
    EXPECT_EQ(c.quote_after, quote);
  }
}

TEST(ArgReadLine, LinesThatDoNotFit) {
  // Builds count words of length letters each, every one followed by a blank, then a newline; each
  // word takes length + 1 bytes in buf with its terminator.
  auto words = [](int count, int length) {
    std::string line;
    for (int k = 0; k < count; k++) line += std::string(length, 'a' + k % 26) + " ";
    return line + "\n";
  };
  struct Case {
    std::string input;
    int result;
  };
  // Two words of 127 letters need 2 * 128 = 256 bytes and fit exactly, while two of 128 do not.
  // 128 one-letter words need only 256 bytes but exceed ARG_LINE_WORDS.
  const Case cases[] = {
      {words(1, 255), 1},    // 255 bytes and the terminator: exactly full
      {words(1, 256), -2},
      {words(2, 127), 2},
      {words(2, 128), -2},
      {words(127, 1), 127},  // 254 bytes
      {words(128, 1), -2},   // 256 bytes, but one word too many
  };
  for (const Case &c : cases) {
    FILE *f = fmemopen(const_cast<char *>(c.input.data()), c.input.size(), "r");
    ASSERT_NE(nullptr, f);
    char buf[ARG_LINE_SIZE];
    char *w[ARG_LINE_WORDS];
    int quote = 0;
    EXPECT_EQ(c.result, arg_read_line(f, buf, w, &quote)) << c.input.size();
    fclose(f);
  }
}

using ArgDeathTest = testing::Test;

// A -stdin line that arg_read_line cannot fit ends the program with status 1 and the message.
// exit(7) after a normal return tells the two outcomes apart.
TEST(ArgDeathTest, OverLongStandardInputLineEndsTheProgram) {
  const std::string too_wide = std::string(300, 'x') + "\n";
  std::string too_many;
  for (int k = 0; k < 128; k++) too_many += "w ";
  too_many += "\n";
  auto parse = [](const std::string &input) {
    int v;
    Argv a{"-stdin"};
    with_stdin("-v\n" + input, [&] {
      return arg_parse(a.argc(), a.argv(), "-v", FLAG, &v, "verbose", nullptr);
    });
    exit(7);
  };
  EXPECT_EXIT(parse(too_wide), testing::ExitedWithCode(1), "^input line too long\n$");
  EXPECT_EXIT(parse(too_many), testing::ExitedWithCode(1), "^input line too long\n$");
  // A line just within both limits is read normally.
  EXPECT_EXIT(parse(std::string(255, 'x') + "\n"), testing::ExitedWithCode(7), "");
}

}  // namespace

namespace {

// The settings are globals: each case restores them.
struct Settings {
  // Values for arg_trace, arg_warn_repeats and arg_doc_column, in that order.
  int trace, warn, column;
};

TEST(ArgParse, SettingsChangeTheOutput) {
  struct Case {
    Settings settings;
    std::vector<std::string> words;
    std::string err;
  };
  // Trace lines show each word, the words handed to the matching entry and the requested and
  // received counts. With column 8, -k %d is padded to 8; with column 4 it no longer fits, and its
  // doc moves to its own line. With warnings off, a repeated -k prints nothing.
  const Case cases[] = {
      {{1, 1, 24}, {"-k", "3", "f"},
       "arg 1: (-k)\n  arg_do: 3 f \n    -k: requested 1, got 1 args: 3 \n"
       "arg 3: (f)\n  arg_do: f \n    %S: requested 1, got 1 args: f \n"},
      {{1, 1, 8}, {"-"},
       "arg 1: (-)\n%S      file\n   1 (%S) [][S]2 (file)\n-k %d   k\n   3 (-k %d) [-k][d]2 (k)\n"},
      {{0, 0, 24}, {"-k", "1", "-k", "2", "f"}, ""},
      {{0, 1, 4}, {"-"}, "%S  file\n-k %d\n    k\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    arg_trace = c.settings.trace;
    arg_warn_repeats = c.settings.warn;
    arg_doc_column = c.settings.column;
    char *file = nullptr;
    int k = 0;
    Argv a(c.words);
    Outcome o = capture([&] {
      return arg_parse(a.argc(), a.argv(), "%S", &file, "file", "-k %d", &k, "k", nullptr);
    });
    // Restored right after the call, before the checks, so the following cases and tests see 0, 1
    // and 24 whatever the outcome.
    arg_trace = 0;
    arg_warn_repeats = 1;
    arg_doc_column = 24;
    EXPECT_EQ(c.err, o.err);
    free(file);
  }
  // Standard-input lines are echoed before they are walked.
  arg_trace = 1;
  char *file = nullptr;
  Argv a{"-stdin"};
  Outcome o = capture([&] {
    return with_stdin("f\n", [&] {
      return arg_parse(a.argc(), a.argv(), "%S", &file, "file", nullptr);
    });
  });
  arg_trace = 0;
  EXPECT_EQ(0, o.code);
  // With tracing on, each standard-input line is echoed with its ac count before the usual
  // per-word trace.
  EXPECT_EQ("ac=2: (f) \narg 1: (f)\n  arg_do: f \n    %S: requested 1, got 1 args: f \n", o.err);
  free(file);
}

}  // namespace
