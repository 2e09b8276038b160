// The command-line parser: a program describes its whole command line in one call.
//
//   char *file = nullptr;
//   int fast = 0;
//   int width = 640;
//   int r = arg_parse(argc, argv,
//                     "[%S]", &file, "track file",
//                     "-fast", FLAG, &fast, "skip the slow passes",
//                     "-w %d", &width, "width (default %d)", width,
//                     nullptr);
//
// Each entry is a format string (an optional flag name, then "%" code letters, "[" making
// the rest optional), one destination per parameter or a marker with its pointer, the doc
// string and the arguments of any printf conversions in the doc string. Numeric values go
// through expr_evaluate, so "2*pi" is a number. A bare "-" prints the usage list; a lone
// "-stdin" reads the argument words from standard input, line by line.
#ifndef SYS_ARG_H
#define SYS_ARG_H

#include <cstdint>
#include <cstdio>

// Entry markers. They stand where an entry's destinations would, so they are values that
// no user-space address can take on any host (sign-extended on 64-bit ones).
static void *const FLAG = reinterpret_cast<void *>(static_cast<intptr_t>(-0x7fffffff));
static void *const SUBR = reinterpret_cast<void *>(static_cast<intptr_t>(-0x7ffffffe));
static void *const SUBLIST = reinterpret_cast<void *>(static_cast<intptr_t>(-0x7ffffffd));

// Entry kinds.
enum {
  ARG_POSITIONAL = 1,  // no flag name: takes value words in list order
  ARG_FLAG = 2,        // FLAG: its int is 0, or 1 when the flag is given
  ARG_PARAMS = 3,      // a flag followed by its values
  ARG_SUBR = 4,        // SUBR: a function gets the values
  ARG_SUBLIST = 5,     // SUBLIST: the values are parsed against a nested list
  ARG_DOC = 6          // a line of the usage list only
};

// Capacity of the caller's buffer behind an "s" code, terminator included.
#define ARG_STRING_SIZE 256

// The "-stdin" reader: bytes of one line's words with their terminators, and words per line.
#define ARG_LINE_SIZE 256
#define ARG_LINE_WORDS 127

typedef int (*arg_subr_func)(int count, char **words);

struct arg_spec {
  arg_spec *next;
  char *format;     // for SUBR with " ..." appended
  char *flag;       // "" when the entry has no flag name
  char *codes;      // one code letter per parameter
  char *doc;        // after printf formatting
  int16_t kind;     // ARG_POSITIONAL .. ARG_DOC
  int16_t nparams;
  uint32_t mask;    // bit k set: k values are acceptable
  void **dest;      // one per parameter; for FLAG the int
  arg_subr_func subr;
  arg_spec *sublist;
  int16_t seen;     // times given in the current parse
};

// Settings: trace output, a warning for repeated flags, usage column of the doc strings.
extern int arg_trace;
extern int arg_warn_repeats;
extern int arg_doc_column;

// Parses argv[1] .. argv[argc - 1] against the entries, which end with a null pointer.
// Returns 0, or -1 bad call (argc or the entry list), -2 a value that does not convert,
// -3 a wrong number of values or a required positional entry missing, -4 an unknown flag,
// a value that no entry takes, or a bare "-". Values converted before a failure stay set.
// Messages go to standard error; an "S" value is a heap copy the caller owns.
int arg_parse(int argc, char **argv, ...);

// Builds the nested entry list of a SUBLIST entry from entries ending with a null pointer;
// returns null after a fault in them (and for no entries at all). Lists live for the rest
// of the program.
arg_spec *arg_make_list(const void *first, ...);

// Reads the words of one "-stdin" line from in: blanks and tabs separate words, an
// unquoted newline ends the line, "..." and '...' quote, backslash escapes one character.
// Fills buf (ARG_LINE_SIZE bytes) and words (ARG_LINE_WORDS pointers into buf) and returns
// the number of words; -1 at the end of input (an unfinished last line is dropped), -2 for
// a line that does not fit. *quote holds the open quote character from call to call.
int arg_read_line(FILE *in, char *buf, char **words, int *quote);

#endif
