/*
 * Parses command-line words against an entry list built from the variadic arguments of arg_parse
 * or arg_make_list. Each entry comes from a format string (flag name, value codes, optional
 * brackets), an optional FLAG, SUBR or SUBLIST marker with its target, and a doc string formatted
 * when the list is built. walk steps through argv from index 1: flag words are matched depth first
 * through nested lists, and other words go to the positional entries in list order. apply gathers
 * each entry's values, honouring -{ -} groups, and convert stores them through the entry's
 * destination pointers. A lone "-stdin" argument runs the same walk over lines of standard input,
 * with one positional cursor and one quote state kept across lines.
 */
#include "arg.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expr.h"

// Nonzero makes the parse print, on stderr, each word, the words each entry gathered and, in
// usage, every entry's fields.
int arg_trace = 0;
// Nonzero prints a warning when a FLAG or PARAMS entry is applied more than once in one parse.
int arg_warn_repeats = 1;
// Column where usage starts doc strings; a negative value counts as 0, and a format that reaches
// the column puts its doc on the next line at that indent.
int arg_doc_column = 24;

// Memory the parser must have: without it the program ends, as it always has, but with a line
// that says why.
#define ARG_CHECK(p)                                   \
  do {                                                 \
    if (!(p)) {                                        \
      fprintf(stderr, "arg ERROR: out of memory\n");   \
      exit(1);                                         \
    }                                                  \
  } while (0)

namespace {

// A formatted doc string, terminator included.
const size_t kDocSize = 256;

// Open quote character of the "-stdin" reader; a quote may span lines and calls.
int stdin_quote = 0;

// Every nested list built, so that lists handed around by pointer stay reachable.
std::vector<arg_spec *> *const kept_lists = new std::vector<arg_spec *>;

char *copy_string(const std::string &s) {
  char *p = static_cast<char *>(malloc(s.size() + 1));
  ARG_CHECK(p);
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

void **new_pointers(size_t n) {
  void **p = static_cast<void **>(calloc(n, sizeof(void *)));
  ARG_CHECK(p);
  return p;
}

// FLAG, SUBR and SUBLIST are sentinel pointers; build_list takes any other word in the argument
// list as a format or doc string.
bool is_marker(const void *p) { return p == FLAG || p == SUBR || p == SUBLIST; }

const char *marker_name(const void *p) {
  return p == FLAG ? "FLAG" : p == SUBR ? "SUBR" : "SUBLIST";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A word beginning with "-" is a flag unless it reads as a number or an expression.
bool is_flag_word(const char *w) {
  // So "-3", "-.5", "--" and "-(1+2)" are values, while "-x", "-{" and a lone "-" are flag words.
  if (w[0] != '-') return false;
  char c = w[1];
  return !((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == '(');
}

// Reads the flag name, code letters and acceptance mask of a format string.
bool read_format(arg_spec *e, const char *format) {
  e->format = copy_string(format);
  // The flag is the leading run from "-" up to a blank, '%' or '['; a format not starting with "-"
  // has an empty flag. Example: "-size [%d %d]" gives flag "-size", codes "dd" and mask 0b101, so
  // 0 or 2 values are accepted.
  const char *p = format;
  if (*p == '-') {
    while (*p && !is_blank(*p) && *p != '%' && *p != '[') p++;
  }
  e->flag = copy_string(std::string(format, p));
  std::string codes;
  uint32_t mask = 0;
  bool closed = false;
  for (; *p; p++) {
    if (is_blank(*p)) continue;
    // Only blanks and more ']'s may follow the first ']'; the counts of '[' and ']' are not
    // compared.
    if (closed && *p != ']') {
      fprintf(stderr, "bad format (%s), nothing allowed after ']'s\n", format);
      return false;
    }
    if (*p == '[') {
      // Bit k of the mask means k values are acceptable; '[' sets the bit for the number of codes
      // read so far, and the full count is always set at the end.
      mask |= 1u << codes.size();
    } else if (*p == ']') {
      closed = true;
    } else if (*p == '%' && is_letter(p[1])) {
      // At most 31 codes, so the highest mask bit needed is bit 31.
      if (codes.size() >= 31) {
        fprintf(stderr, "out of bits in parammask! too many params to %s\n", e->flag);
        return false;
      }
      codes += *++p;
    } else {
      fprintf(stderr, "arg: bad format string (%s)\n", format);
      return false;
    }
  }
  e->codes = copy_string(codes);
  e->nparams = static_cast<int16_t>(codes.size());
  e->mask = mask | 1u << codes.size();
  return true;
}

// Formats the printf conversions of a doc string with the arguments that follow it, each
// taken by its real type and formatted on its own, so a doc string can neither read
// arguments of the wrong type nor write past its 256 bytes.
char *format_doc(const char *doc, va_list *ap) {
  std::string out;
  bool converted = false;
  const char *p = doc;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    // Only '-', '.' and digits are read as flags and width; any other character there, such as '*'
    // or '+', is taken as the code and falls to the unknown branch.
    const char *from = p++;
    while (*p && strchr("-.0123456789", *p)) p++;
    char size = 0;
    if (*p == 'h' || *p == 'l') size = *p++;
    if (!*p) {
      fprintf(stderr, "arg: premature end of string in (%s)\n", doc);
      out.append(from);
      break;
    }
    char code = *p++;
    converted = true;
    // The conversion without its size letter; the size picks the argument type below.
    std::string one(from, p - from - (size ? 2 : 1));
    char text[kDocSize];
    int n = -1;
    switch (code) {
      case 'd': case 'o': case 'x': case 'c':
      case 'D': case 'O': case 'X': {
        // Only 'l' widens to long, and never for 'c'; 'h' and the upper-case D, O and X read an
        // int, the latter printed as d, o and x.
        bool wide = size == 'l' && code != 'c';
        char lower = static_cast<char>(code == 'D' ? 'd' : code == 'O' ? 'o' : code == 'X' ? 'x' : code);
        one += wide ? "l" : "";
        one += lower;
        if (wide)
          n = snprintf(text, sizeof text, one.c_str(), va_arg(*ap, long));
        else
          n = snprintf(text, sizeof text, one.c_str(), va_arg(*ap, int));
        break;
      }
      case 's':
        one += 's';
        n = snprintf(text, sizeof text, one.c_str(), va_arg(*ap, const char *));
        break;
      case 'e': case 'f': case 'g':
        one += code;
        n = snprintf(text, sizeof text, one.c_str(), va_arg(*ap, double));
        break;
      // An unknown code still consumes one argument, read as an int, and its conversion text is
      // copied unformatted.
      default:
        fprintf(stderr, "arg: unknown format code %%%c in %s\n", code, doc);
        (void)va_arg(*ap, int);
        out.append(from, p);
        break;
    }
    // snprintf returns the untruncated length, so the append is bounded by strnlen: one conversion
    // adds at most 255 characters.
    if (n > 0) out.append(text, strnlen(text, sizeof text - 1));
  }
  // With no conversion the doc is copied unchanged and not cut to 255 characters.
  if (!converted) return copy_string(doc);
  if (out.size() > kDocSize - 1) out.resize(kDocSize - 1);
  return copy_string(out);
}

// Builds an entry list from the variable arguments, first being the first format string.
// Returns false after a fault, which has been reported.
bool build_list(const void *first, va_list args, arg_spec **list) {
  va_list ap;
  va_copy(ap, args);
  arg_spec *head = nullptr;
  arg_spec **tail = &head;
  const char *previous_doc = "";
  bool ok = true;
  // The list ends at the first null where a format string is expected; each pass reads a format,
  // its nparams destination pointers, at most one marker with its target, and a doc string with
  // its printf arguments.
  for (const void *word = first; word && ok; word = va_arg(ap, const void *)) {
    if (is_marker(word)) {
      fprintf(stderr, "bad arg call: missing %s after %s%s%s\n", "format string", "\"",
              previous_doc, "\"");
      ok = false;
      break;
    }
    arg_spec *e = static_cast<arg_spec *>(calloc(1, sizeof(arg_spec)));
    ARG_CHECK(e);
    *tail = e;
    tail = &e->next;
    if (!read_format(e, static_cast<const char *>(word))) {
      ok = false;
      break;
    }
    if (e->nparams > 0) {
      // Value codes make a PARAMS entry when there is a flag name and a POSITIONAL entry when
      // there is none.
      e->kind = *e->flag ? ARG_PARAMS : ARG_POSITIONAL;
      e->dest = new_pointers(e->nparams);
      for (int k = 0; k < e->nparams; k++) e->dest[k] = va_arg(ap, void *);
    }
    const void *next = va_arg(ap, const void *);
    // A second marker, or a marker after value codes, is refused because kind is already set.
    while (ok && is_marker(next)) {
      if (e->kind) {
        fprintf(stderr, "arg: %s doesn't belong in %s paramlist\n", marker_name(next), e->format);
        ok = false;
      } else if (next == FLAG) {
        e->kind = ARG_FLAG;
        e->dest = new_pointers(1);
        e->dest[0] = va_arg(ap, void *);
      } else if (next == SUBR) {
        e->kind = ARG_SUBR;
        e->subr = va_arg(ap, arg_subr_func);
        // A SUBR takes every following word up to the next flag, so its usage line shows " ..."
        // after the format.
        std::string usage = std::string(e->format) + " ...";
        free(e->format);
        e->format = copy_string(usage);
      } else if (!*e->flag) {
        fprintf(stderr, "arg: sublist must be given a flag name\n");
        ok = false;
      } else {
        e->kind = ARG_SUBLIST;
        e->sublist = va_arg(ap, arg_spec *);
        // A nested list that failed to build comes in as null.
        if (!e->sublist) {
          fprintf(stderr, "bad arg call: missing %s after %s%s%s\n", "entry list", "\"",
                  e->format, "\"");
          ok = false;
        }
      }
      if (ok) next = va_arg(ap, const void *);
    }
    if (!ok) break;
    // A FLAG without a name would match every value word without consuming it.
    if (e->kind == ARG_FLAG && !*e->flag) {
      fprintf(stderr, "arg: flag must be given a flag name\n");
      ok = false;
      break;
    }
    // An entry with no codes and no marker becomes ARG_DOC; one with an empty format prints as a
    // plain text line in usage.
    if (!e->kind) e->kind = ARG_DOC;
    if (!next) {
      fprintf(stderr, "bad arg call: missing %s after %s%s%s\n", "doc string", "\"", e->format,
              "\"");
      ok = false;
      break;
    }
    // The doc's printf arguments come from the same va_list, so the next word read is the
    // following entry's format.
    e->doc = format_doc(static_cast<const char *>(next), &ap);
    previous_doc = e->doc;
  }
  va_end(ap);
  *list = head;
  return ok;
}

// Frees the entries of one list; nested lists are not its own.
void free_list(arg_spec *list) {
  while (list) {
    arg_spec *next = list->next;
    free(list->format);
    free(list->flag);
    free(list->codes);
    free(list->doc);
    free(list->dest);
    free(list);
    list = next;
  }
}

// Frees arg_parse's list when it goes out of scope, on every return path.
struct ListOwner {
  arg_spec *list;
  ~ListOwner() { free_list(list); }
};

// Runs before each parse: FLAG destinations go to 0 and repeat counts are cleared, down through
// nested lists, while PARAMS and positional destinations keep whatever they held.
void reset(arg_spec *list) {
  for (arg_spec *e = list; e; e = e->next) {
    if (e->kind == ARG_FLAG) *static_cast<int *>(e->dest[0]) = 0;
    e->seen = 0;
    if (e->kind == ARG_SUBLIST) reset(e->sublist);
  }
}

// Finds a flag in the list and, depth first, in its nested lists.
arg_spec *find_flag(arg_spec *list, const char *word) {
  // An entry's own flag is tried before its nested list, and an earlier entry's nested list before
  // a later entry, so the first match in that order wins when names repeat.
  for (arg_spec *e = list; e; e = e->next) {
    if (e->kind < ARG_FLAG || e->kind > ARG_SUBLIST) continue;
    if (strcmp(e->flag, word) == 0) return e;
    if (e->kind == ARG_SUBLIST) {
      if (arg_spec *found = find_flag(e->sublist, word)) return found;
    }
  }
  return nullptr;
}

void print_rule() { fprintf(stderr, "%s\n", std::string(50, '=').c_str()); }

void usage(arg_spec *list) {
  int column = arg_doc_column > 0 ? arg_doc_column : 0;
  for (arg_spec *e = list; e; e = e->next) {
    // An empty-format DOC entry prints only its doc, unindented; any other entry prints its format
    // padded out to the doc column.
    if (!(e->kind == ARG_DOC && !*e->format)) {
      int length = static_cast<int>(strlen(e->format));
      fputs(e->format, stderr);
      if (length >= column)
        fprintf(stderr, "\n%*s", column, "");
      else
        fprintf(stderr, "%*s", column - length, "");
    }
    fprintf(stderr, "%s\n", e->doc);
    if (arg_trace)
      fprintf(stderr, "   %d (%s) [%s][%s]%x (%s)\n", e->kind, e->format, e->flag, e->codes,
              e->mask, e->doc);
    // A nested list is printed right after its entry, between two rules of 50 '=' signs.
    if (e->kind == ARG_SUBLIST) {
      print_rule();
      usage(e->sublist);
      print_rule();
    }
  }
}

// One parse of one list: its own positional cursor.
struct Parse {
  arg_spec *list;
  arg_spec *cursor;
};

int parse_words(arg_spec *list, int argc, char **argv);

// Gathers the values for an entry from argv[start], limit words outside groups.
int gather(int argc, char **argv, int start, int limit, std::vector<char *> &values) {
  // Outside a group at most limit words are taken, braces counting among them, and a flag word
  // stops the gathering; inside a group every word is taken and only the outermost -{ and -} are
  // dropped. Example: limit 2 over "-{ a -} b" gives the value "a" and consumes three words.
  int i = start;
  int depth = 0;
  while (i < argc && (i - start < limit || depth > 0)) {
    char *w = argv[i];
    if (strcmp(w, "-{") == 0) {
      if (depth++ > 0) values.push_back(w);
    } else if (strcmp(w, "-}") == 0) {
      if (depth == 0)
        fputs("ignoring spurious -}\n", stderr);
      else if (--depth > 0)
        values.push_back(w);
    } else if (depth == 0 && is_flag_word(w)) {
      break;
    } else {
      values.push_back(w);
    }
    i++;
  }
  // The words consumed from argv, which exceeds values.size() by the braces and any stray -}.
  return i - start;
}

int bad_param(const arg_spec *e) {
  fprintf(stderr, "bad %s param\n", e->flag);
  return -2;
}

int to_int(double v) {
  // Values above INT_MAX are first wrapped by 2^32, so 4294967295 gives -1; anything still out of
  // range, NaN included, gives INT32_MIN.
  if (v > 2147483647.0) v -= 4294967296.0;
  v = std::trunc(v);
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return INT32_MIN;
  return static_cast<int>(v);
}

// Converts the values into the destinations; returns how many were converted or an error.
int convert(const arg_spec *e, const std::vector<char *> &values) {
  // p is the number of values used, at most nparams, and its mask bit must be set: "-size [%d %d]"
  // given one value fails with -3.
  int p = static_cast<int>(values.size()) < e->nparams ? static_cast<int>(values.size()) : e->nparams;
  if (!(e->mask & 1u << p)) {
    fprintf(stderr, "you can't give %s just %d params\n", e->format, p);
    return -3;
  }
  for (int k = 0; k < p; k++) {
    const char *w = values[k];
    void *dest = e->dest[k];
    char code = e->codes[k];
    switch (code) {
      case 'd': case 'D': case 'f': case 'F': {
        // d, D, f and F values are arithmetic expressions; an expr_state of -2 after evaluation
        // marks one that failed.
        double v = expr_evaluate(w);
        if (expr_state == -2) return bad_param(e);
        // 'f' stores a float, 'F' a double, and 'd' or 'D' an int through to_int.
        if (code == 'f')
          *static_cast<float *>(dest) = static_cast<float>(v);
        else if (code == 'F')
          *static_cast<double *>(dest) = v;
        else
          *static_cast<int *>(dest) = to_int(v);
        break;
      }
      case 'S': {
        // 'S' stores a malloc'd copy that the parser never frees.
        char *copy = strdup(w);
        ARG_CHECK(copy);
        *static_cast<char **>(dest) = copy;
        break;
      }
      case 's':
        // 's' copies into the caller's buffer of ARG_STRING_SIZE bytes and refuses a value that
        // would not fit with its terminator.
        if (strlen(w) >= ARG_STRING_SIZE) return bad_param(e);
        strcpy(static_cast<char *>(dest), w);
        break;
      default: {
        // Any other code letter becomes a one-conversion sscanf format such as "%x", written
        // straight through the destination pointer.
        const char scan[3] = {'%', code, '\0'};
        if (sscanf(w, scan, dest) != 1) {
          fprintf(stderr, "bad %s param: \"%s\" doesn't match %s\n", e->flag, w, scan);
          return -2;
        }
      }
    }
  }
  return p;
}

// Applies an entry to the words from argv[start]; argv[start - 1] is the flag, or the word
// before a positional value. Returns the words consumed or an error.
int apply(arg_spec *e, int argc, char **argv, int start) {
  if (e->kind == ARG_FLAG || e->kind == ARG_PARAMS) {
    // Repeats are counted only for FLAG and PARAMS entries, and the count stops at INT16_MAX.
    if (e->seen < INT16_MAX) e->seen++;
    if (e->seen > 1 && arg_warn_repeats)
      fprintf(stderr, "warning: more than one %s flag in arglist\n", e->flag);
  }
  if (arg_trace) {
    fprintf(stderr, "%s: ", "  arg_do");
    for (int i = start; i < argc; i++) fprintf(stderr, "%s ", argv[i]);
    fputc('\n', stderr);
  }
  // A FLAG takes no words, a SUBR or SUBLIST up to 999 outside groups, any other entry its
  // nparams.
  int limit = e->kind == ARG_FLAG ? 0
              : e->kind == ARG_SUBR || e->kind == ARG_SUBLIST ? 999
              : e->nparams;
  std::vector<char *> values;
  int consumed = gather(argc, argv, start, limit, values);
  int n = static_cast<int>(values.size());
  if (arg_trace) {
    fprintf(stderr, "    %s: requested %d, got %d args: ",
            e->kind == ARG_POSITIONAL ? e->format : e->flag, limit, n);
    for (char *v : values) fprintf(stderr, "%s ", v);
    fputc('\n', stderr);
  }
  switch (e->kind) {
    case ARG_FLAG:
      *static_cast<int *>(e->dest[0]) = 1;
      break;
    case ARG_SUBR:
      // The subroutine gets the count and a null-terminated array of the gathered words.
      values.push_back(nullptr);
      e->subr(n, values.data());
      break;
    case ARG_SUBLIST: {
      std::vector<char *> sub;
      // The nested parse sees the flag as its argv[0], since walk starts at index 1; its result is
      // not passed on.
      sub.push_back(argv[start - 1]);
      sub.insert(sub.end(), values.begin(), values.end());
      sub.push_back(nullptr);
      parse_words(e->sublist, n + 1, sub.data());
      break;
    }
    default: {
      int converted = convert(e, values);
      if (converted < 0) return converted;
      // Extra values can only come from a group: "-size -{ 1 2 3 -}" for two codes stores 1 and 2
      // and reports "3" unused.
      if (converted < n) {
        int left = n - converted;
        fprintf(stderr, "warning: %d unused arg%s to %s: ", left, left > 1 ? "s" : "",
                argv[start - 1]);
        for (int k = converted; k < n; k++) fprintf(stderr, "%s ", values[k]);
        fputc('\n', stderr);
      }
    }
  }
  return consumed;
}

arg_spec *next_positional(Parse &parse) {
  // Positionals are filled in list order, each at most once per parse, because the cursor moves
  // past the one returned.
  for (arg_spec *e = parse.cursor; e; e = e->next) {
    if (e->kind == ARG_POSITIONAL) {
      parse.cursor = e->next;
      return e;
    }
  }
  return nullptr;
}

int walk(Parse &parse, int argc, char **argv) {
  int i = 1;
  while (i < argc) {
    char *w = argv[i];
    if (arg_trace) fprintf(stderr, "arg %d: (%s)\n", i, w);
    if (strcmp(w, "-}") == 0) {
      fputs("ignoring spurious -}\n", stderr);
      i++;
      continue;
    }
    int r;
    if (is_flag_word(w)) {
      arg_spec *e = find_flag(parse.list, w);
      if (!e) {
        // A lone "-" that no entry claims prints the usage; either way the parse stops with -4.
        if (strcmp(w, "-") == 0)
          usage(parse.list);
        else
          fprintf(stderr, "unrecognized arg: %s\n", w);
        return -4;
      }
      r = apply(e, argc, argv, i + 1);
      if (r < 0) return r;
      i += 1 + r;
    } else {
      arg_spec *e = next_positional(parse);
      // Once the positionals run out, a word goes to an entry with an empty flag name, if
      // find_flag accepts one.
      if (!e) e = find_flag(parse.list, "");
      if (!e) {
        fprintf(stderr, "extra arg: %s\n", w);
        return -4;
      }
      r = apply(e, argc, argv, i);
      if (r < 0) return r;
      i += r;
    }
  }
  return 0;
}

int check_required(const Parse &parse) {
  for (arg_spec *e = parse.cursor; e; e = e->next) {
    // Only positionals not yet filled are checked; bit 0 of the mask, as from a format like
    // "[%d]", means no value is needed.
    if (e->kind == ARG_POSITIONAL && !(e->mask & 1)) {
      fprintf(stderr, "regular arg %s (%s) not set\n", e->format, e->doc);
      return -3;
    }
  }
  return 0;
}

int parse_words(arg_spec *list, int argc, char **argv) {
  Parse parse{list, list};
  reset(list);
  int r = walk(parse, argc, argv);
  return r ? r : check_required(parse);
}

int parse_stdin(arg_spec *list) {
  // One Parse serves all lines, so a positional filled on one line is not filled again on a later
  // one.
  Parse parse{list, list};
  reset(list);
  char buf[ARG_LINE_SIZE];
  char *words[ARG_LINE_WORDS];
  int result = 0;
  for (;;) {
    int n = arg_read_line(stdin, buf, words, &stdin_quote);
    if (n == -1) break;
    if (n == -2) {
      fputs("input line too long\n", stderr);
      exit(1);
    }
    if (n == 0) continue;
    if (arg_trace) {
      fprintf(stderr, "ac=%d: ", n + 1);
      for (int k = 0; k < n; k++) fprintf(stderr, "(%s) ", words[k]);
      fputc('\n', stderr);
    }
    std::vector<char *> argv;
    // walk starts at index 1, so a placeholder word stands in argv[0].
    argv.push_back(const_cast<char *>("hi"));
    argv.insert(argv.end(), words, words + n);
    argv.push_back(nullptr);
    int r = walk(parse, n + 1, argv.data());
    // The first error is kept, but the remaining lines are still parsed.
    if (r && !result) result = r;
  }
  return result ? result : check_required(parse);
}

// Maps the letter after a backslash to its control character; any other character, quotes and
// backslash included, stands for itself.
int unescape(int c) {
  switch (c) {
    case '0': return '\0';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return c;
  }
}

}  // namespace

// Splits one line into words stored in buf and returns the word count, -1 at end of input, or -2
// when ARG_LINE_SIZE bytes or ARG_LINE_WORDS words would overflow.
int arg_read_line(FILE *in, char *buf, char **words, int *quote) {
  int count = 0;
  int length = 0;
  bool in_word = false;
  auto put = [&](int c) {
    if (length >= ARG_LINE_SIZE) return false;
    buf[length++] = static_cast<char>(c);
    return true;
  };
  auto begin_word = [&]() {
    if (in_word) return true;
    if (count >= ARG_LINE_WORDS) return false;
    words[count++] = buf + length;
    in_word = true;
    return true;
  };
  auto end_word = [&]() {
    if (!in_word) return true;
    in_word = false;
    return put('\0');
  };
  for (;;) {
    int c = getc(in);
    if (c == EOF) return -1;
    // An escaped character never opens or closes a quote; outside quotes an escaped blank or
    // newline still ends the word, but an escaped newline does not end the line.
    bool escaped = c == '\\';
    if (escaped) {
      c = getc(in);
      if (c == EOF) return -1;
      c = unescape(c);
    } else if (*quote && c == *quote) {
      *quote = 0;
      continue;
    } else if (!*quote && (c == '"' || c == '\'')) {
      *quote = c;
      // An opening quote starts a word, so "" yields an empty word; the closing quote does not end
      // it, so a"b c"d is the single word ab cd.
      if (!begin_word()) return -2;
      continue;
    }
    if (!*quote && (c == ' ' || c == '\t' || c == '\n')) {
      if (!end_word()) return -2;
      if (c == '\n' && !escaped) return count;
      continue;
    }
    if (!begin_word() || !put(c)) return -2;
  }
}

int arg_parse(int argc, char **argv, ...) {
  // An argc outside 1..10000 is reported as not looking like an argument count.
  if (argc < 1 || argc > 10000) {
    fprintf(stderr, "arg_parse: first arg to arg_parse (%d) doesn't look like argc\n", argc);
    return -1;
  }
  va_list ap;
  va_start(ap, argv);
  const void *first = va_arg(ap, const void *);
  // The call's own list lives for this parse only; nothing of it is handed out.
  ListOwner own{nullptr};
  bool ok = build_list(first, ap, &own.list);
  va_end(ap);
  if (!ok) return -1;
  // A sole "-stdin" argument makes the words come from standard input instead.
  if (argc == 2 && strcmp(argv[1], "-stdin") == 0) return parse_stdin(own.list);
  return parse_words(own.list, argc, argv);
}

arg_spec *arg_make_list(const void *first, ...) {
  va_list ap;
  va_start(ap, first);
  arg_spec *list = nullptr;
  bool ok = build_list(first, ap, &list);
  va_end(ap);
  if (!ok) {
    // A failed list is freed and null returned, which a SUBLIST entry given it reports as a
    // missing entry list; a list with no entries also comes back null.
    free_list(list);
    return nullptr;
  }
  if (list) kept_lists->push_back(list);
  return list;
}
