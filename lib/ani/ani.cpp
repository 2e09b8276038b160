// The frame-range context: environment first, then options, then the defaults that tie the
// values together.
#include "ani.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ani_internal.h"

namespace {

// True when s is non-empty, its first character is in first_set and every later one is in
// rest_set; null and "" give false. With ("0123456789-", "0123456789"), "-12" and "-" pass while
// "1-2" fails on its second character.
bool all_of(const char *s, const char *first_set, const char *rest_set) {
  if (!s || !*s || !std::strchr(first_set, *s)) return false;
  for (const char *p = s + 1; *p; p++)
    if (!std::strchr(rest_set, *p)) return false;
  return true;
}

// strtol in base 10, held to the 32 bits of the record's fields.
int32_t to_int(const char *s) {
  // strtol itself saturates at LONG_MAX or LONG_MIN, and the checks then bring a wider long down
  // to the int32 range, so "99999999999" becomes INT_MAX rather than wrapping.
  long v = std::strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int32_t(v);
}

// One environment variable: an integer, or four numbers in a sscanf format.
void env_int(const char *name, int32_t *value, int32_t *set) {
  // A missing variable is null, which ani_is_int refuses, so an unset or non-integer variable
  // leaves both the value and its _set word as they were, with no message.
  const char *s = std::getenv(name);
  if (!ani_is_int(s)) return;
  *value = to_int(s);
  *set = ANI_FROM_ENV;
}

// All four numbers must convert before any is stored, so "0 0 719" (three conversions) leaves rect
// and *set untouched. sscanf stops after the fourth conversion, so text after it is not examined.
template <typename T>
void env_rect(const char *name, const char *format, T *rect, int32_t *set) {
  const char *s = std::getenv(name);
  if (!s) return;
  T r[4];
  if (std::sscanf(s, format, &r[0], &r[1], &r[2], &r[3]) != 4) return;
  for (int k = 0; k < 4; k++) rect[k] = r[k];
  *set = ANI_FROM_ENV;
}

// Cursor over the argument vector at the option word i; argc is held by pointer so that take
// shrinks the caller's count as words leave.
struct Scan {
  int *argc;
  char **argv;
  int i;  // index of the option word
  bool has(int n) const { return i + n < *argc; }
  const char *value(int n) const { return argv[i + n]; }
  // Removes the option word together with its n values; the words after them move down to index i.
  void take(int n) { ani_remove_args(argc, argv, i, n + 1); }
};

// A rectangle option: one text holding four numbers, or four words that each pass `test`.
// Returns false when neither form is there.
template <typename T>
bool rect_option(Scan &scan, const char *format, bool (*test)(const char *),
                 T (*convert)(const char *), T *rect) {
  // The one-text form is tried first, so -V "0 0 719 485" converts four numbers from the single
  // next word. In the four-word form that next word holds one number, sscanf returns 1, and the
  // next four words are checked instead. Nothing is stored or removed unless one form succeeds
  // whole.
  if (!scan.has(1)) return false;
  T r[4];
  if (std::sscanf(scan.value(1), format, &r[0], &r[1], &r[2], &r[3]) == 4) {
    for (int k = 0; k < 4; k++) rect[k] = r[k];
    scan.take(1);
    return true;
  }
  if (!scan.has(4)) return false;
  for (int k = 1; k <= 4; k++)
    if (!test(scan.value(k))) return false;
  for (int k = 0; k < 4; k++) rect[k] = convert(scan.value(k + 1));
  scan.take(4);
  return true;
}

float to_float(const char *s) { return float(std::strtod(s, nullptr)); }

// The line for an option whose values were refused, naming the first of its `wanted` values
// that fails `test` (null: any value passes), or saying that values are missing.
void refuse(const Scan &scan, int wanted, bool (*test)(const char *)) {
  // Values are looked at only while they exist, up to wanted. For "-V 0 0 719" all three pass
  // ani_is_int, so present is 3 and the line says "4 values needed"; for -aV "1 2 3" the first
  // value fails the test and is named. %.64s shortens a long value, and snprintf keeps the line
  // inside the buffer.
  char message[96];
  const char *option = scan.value(0);
  int present = 0;
  while (present < wanted && scan.has(present + 1)) {
    const char *v = scan.value(++present);
    if (test && !test(v)) {
      std::snprintf(message, sizeof message, "bad %s flag: \"%.64s\"", option, v);
      ani_error(message);
      return;
    }
  }
  if (present == 0)
    std::snprintf(message, sizeof message, "bad %s flag: no value", option);
  else
    std::snprintf(message, sizeof message, "bad %s flag: %d values needed", option, wanted);
  ani_error(message);
}

// The words ANI_option_left looks for; a word counts only when it equals one of them exactly.
const char *const kOptions[] = {"-a", "-z", "-c", "-A", "-Z", "-s", "-V", "-aV", "-W"};

// The option at scan.i: true when it was one of ours and was taken (and removed).
bool take_option(Scan &scan, ANI_info *a) {
  struct IntOption {
    const char *name;
    int32_t *value;
    int32_t *set;
  };
  // Each integer option points at its value and its _set word, so one loop handles all six;
  // matching is by whole word, so "-aV" and "-ana" never reach "-a".
  const IntOption ints[] = {
      {"-a", &a->minframe, &a->minframe_set},
      {"-z", &a->maxframe, &a->maxframe_set},
      {"-c", &a->curframe, &a->curframe_set},
      {"-A", &a->firstframe, &a->firstframe_set},
      {"-Z", &a->lastframe, &a->lastframe_set},
      {"-s", &a->step, &a->step_set},
  };
  const char *word = scan.argv[scan.i];
  for (const IntOption &o : ints) {
    if (std::strcmp(word, o.name) != 0) continue;
    // -c takes any following word: strtol keeps its leading integer ("12.5" gives 12) while strtod
    // keeps the decimal in curframe_float. The other integer options need a word that passes
    // ani_is_int.
    bool current = o.value == &a->curframe;
    if (scan.has(1) && (current || ani_is_int(scan.value(1)))) {
      *o.value = to_int(scan.value(1));
      if (current) a->curframe_float = float(std::strtod(scan.value(1), nullptr));
      *o.set = ANI_FROM_OPTION;
      scan.take(1);
      return true;
    }
    // A refused option stays in argv, and false makes the caller step past only the option word,
    // so its value is examined next as an argument of its own: in "-a -z 5", "-z 5" is then taken.
    refuse(scan, 1, current ? nullptr : ani_is_int);
    return false;
  }
  bool ok;
  // The test that refuse uses to name a bad rectangle value; -W switches it to ani_is_float so the
  // message points at the first word that is not a decimal.
  bool (*test)(const char *) = ani_is_int;
  if (std::strcmp(word, "-V") == 0) {
    ok = rect_option<int32_t>(scan, "%d %d %d %d", ani_is_int, to_int, a->viewport);
    if (ok) a->viewport_set = ANI_FROM_OPTION;
  } else if (std::strcmp(word, "-aV") == 0) {
    ok = rect_option<int32_t>(scan, "%d %d %d %d", ani_is_int, to_int, a->active_viewport);
    if (ok) a->active_viewport_set = ANI_FROM_OPTION;
  } else if (std::strcmp(word, "-W") == 0) {
    test = ani_is_float;
    ok = rect_option<float>(scan, "%f %f %f %f", ani_is_float, to_float, a->window);
    if (ok) a->window_set = ANI_FROM_OPTION;
  } else {
    // Not one of ours: no message, and the word is left for the program.
    return false;
  }
  if (!ok) refuse(scan, 4, test);
  return ok;
}

}  // namespace

bool ani_is_int(const char *s) { return all_of(s, "0123456789-", "0123456789"); }

bool ani_is_float(const char *s) { return all_of(s, "0123456789.-", "0123456789."); }

void ani_error(const char *message) { std::fprintf(stderr, "ANI ERROR: <<<%s>>>\n", message); }

// Requests reaching past the vector are ignored whole. Example: argc 5, index 1, n 2 moves
// argv[3], argv[4] and the null (three pointers) to index 1 and leaves argc 3.
void ani_remove_args(int *argc, char **argv, int index, int n) {
  if (!argc || !argv || index < 0 || n <= 0 || index + n > *argc) return;
  // The terminating null pointer at argv[*argc] moves down with the rest.
  std::memmove(argv + index, argv + index + n, sizeof(char *) * size_t(*argc - index - n + 1));
  *argc -= n;
}

ANI_info *ANI_init(int *argc, char **argv) {
  // calloc zeroes the record, so each _set word starts as ANI_UNSET and every value and rectangle
  // starts at 0.
  auto *a = static_cast<ANI_info *>(std::calloc(1, sizeof(ANI_info)));
  if (!a) {
    ani_error("out of memory");
    std::exit(1);
  }
  // Set before the environment so that a valid step variable or option can still replace it.
  a->step = 1;

  // The environment is read before the options, so an option, written later, wins over its
  // variable.
  env_int("minframe", &a->minframe, &a->minframe_set);
  env_int("maxframe", &a->maxframe, &a->maxframe_set);
  env_int("curframe", &a->curframe, &a->curframe_set);
  // env_int fills only the integer, so the decimal copy is taken from it here; a later -c replaces
  // both.
  if (a->curframe_set) a->curframe_float = float(a->curframe);
  env_int("firstframe", &a->firstframe, &a->firstframe_set);
  env_int("lastframe", &a->lastframe, &a->lastframe_set);
  env_int("step", &a->step, &a->step_set);
  env_rect("viewport", "%d %d %d %d", a->viewport, &a->viewport_set);
  env_rect("active_viewport", "%d %d %d %d", a->active_viewport, &a->active_viewport_set);
  env_rect("window", "%f %f %f %f", a->window, &a->window_set);

  if (argc && argv) {
    Scan scan{argc, argv, 1};
    // After a taken option the following words have moved into index i, so i advances only past
    // words that were not taken.
    while (scan.i < *argc) {
      if (!take_option(scan, a)) scan.i++;
    }
  }

  // An active viewport that was not given follows the viewport, while its _set word stays
  // ANI_UNSET.
  if (a->viewport_set && !a->active_viewport_set)
    std::memcpy(a->active_viewport, a->viewport, sizeof a->viewport);
  if (!a->minframe_set) a->minframe = 0;
  if (!a->maxframe_set) a->maxframe = 0;
  // First is raised to minframe and last lowered to maxframe: with -a 10 -z 100 -A 5 -Z 500, first
  // becomes 10 and last 100.
  if (!a->firstframe_set || a->firstframe < a->minframe) a->firstframe = a->minframe;
  if (!a->lastframe_set || a->lastframe > a->maxframe) a->lastframe = a->maxframe;
  // Uses firstframe after it was raised, so "-a 3" alone gives curframe 3.
  if (!a->curframe_set) {
    a->curframe = a->firstframe;
    a->curframe_float = float(a->firstframe);
  }
  if (!a->step_set) a->step = 1;
  // The window is derived only from a viewport that is set: 0 0 719 485 gives w 720, h 486, aspect
  // 0.675 and the window -1, -0.675, 1, 0.675.
  if (a->viewport_set && !a->window_set) {
    // In double: the differences of two 32-bit bounds need not fit 32 bits.
    double w = double(a->viewport[2]) - a->viewport[0] + 1;
    double h = double(a->viewport[3]) - a->viewport[1] + 1;
    float aspect = float(h / w);
    a->window[0] = -1.0f;
    a->window[1] = -aspect;
    a->window[2] = 1.0f;
    a->window[3] = aspect;
  }
  return a;
}

int ANI_option_left(int argc, char **argv) {
  for (int i = 1; argv && i < argc; i++)
    for (const char *o : kOptions)
      if (argv[i] && std::strcmp(argv[i], o) == 0) return 1;
  return 0;
}

void ANI_window_to_viewport(const ANI_info *info, const float in[2], float out[2]) {
  const int32_t *v = info->viewport;
  const float *w = info->window;
  // The scale uses v[2] - v[0] without the +1, so the window edges land on the first and last
  // pixel numbers: with viewport 0..719 and window -1..1, x 0 maps to 359.5.
  float x = (in[0] - w[0]) / (w[2] - w[0]) * float(double(v[2]) - v[0]) + float(v[0]);
  float y = (in[1] - w[1]) / (w[3] - w[1]) * float(double(v[3]) - v[1]) + float(v[1]);
  out[0] = x;
  out[1] = y;
}

void ANI_viewport_to_window(const ANI_info *info, const float in[2], float out[2]) {
  const int32_t *v = info->viewport;
  const float *w = info->window;
  // The inverse of ANI_window_to_viewport over the same v[2] - v[0] span, so a pixel converted
  // there and back returns within float rounding.
  float x = w[0] + (in[0] - float(v[0])) / float(double(v[2]) - v[0]) * (w[2] - w[0]);
  float y = w[1] + (in[1] - float(v[1])) / float(double(v[3]) - v[1]) * (w[3] - w[1]);
  out[0] = x;
  out[1] = y;
}

int ANI_frame_count(const ANI_info *info) {
  // Step 0 answers 1 instead of dividing by zero.
  if (info->step == 0) return 1;
  // In long long the span cannot overflow: min INT_MIN, max INT_MAX, step 1 gives 2^32, clamped to
  // INT_MAX. With 1..13 step 4, 12 / 4 + 1 = 4.
  long long n = (static_cast<long long>(info->maxframe) - info->minframe) / info->step + 1;
  return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
}

float ANI_fraction_to_frame(const ANI_info *info, float f) {
  // The span is taken in double so it cannot overflow 32 bits; 0.5 over 1..13 gives 0.5 * 12 + 1 =
  // 7.
  return f * float(double(info->maxframe) - info->minframe) + float(info->minframe);
}

float ANI_frame_fraction(const ANI_info *info, float frame) {
  // A one-frame range would divide by zero, so a frame then gives 1 when it is after minframe and
  // 0 otherwise. Otherwise frame 4 in 1..13 gives 3 / 12 = 0.25.
  if (info->maxframe == info->minframe) return frame > float(info->minframe) ? 1.0f : 0.0f;
  return (frame - float(info->minframe)) / float(double(info->maxframe) - info->minframe);
}

float ANI_current_fraction(const ANI_info *info) {
  // Uses the integer curframe, not curframe_float.
  return ANI_frame_fraction(info, float(info->curframe));
}
