// The frame-range context built from tables of environments and command lines.
#include "ani.h"
#include "ani_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every variable ANI_init reads; each run unsets them all before and after, so values from the
// shell or from a previous case never leak in.
const char *const kVariables[] = {"minframe",  "maxframe", "curframe",        "firstframe", "lastframe",
                                  "step",      "viewport", "active_viewport", "window"};

// Runs ANI_init on a clean environment plus env, with argv = "prog" + args.
struct AniRun {
  // Released with std::free in the destructor, matching the single calloc block ANI_init returns.
  ANI_info *info = nullptr;
  std::vector<std::string> left;  // argv after the call, without argv[0]
  std::string err;

  // words owns the strings argv points into (&w[0] gives writable characters) and outlives the
  // call. argv ends with a null pointer as a real argument vector does, so the check after the
  // call can tell whether ani_remove_args kept it in place. Standard error is captured around
  // ANI_init alone, so err holds exactly its refusal lines.
  AniRun(std::vector<std::pair<const char *, const char *>> env, std::vector<std::string> args) {
    for (const char *v : kVariables) unsetenv(v);
    for (auto &kv : env) setenv(kv.first, kv.second, 1);
    std::vector<std::string> words{"prog"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int argc = int(words.size());
    testing::internal::CaptureStderr();
    info = ANI_init(&argc, argv.data());
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(argv[argc], nullptr) << "argv stays terminated";
    // argc was lowered by every option taken, so left holds just the words the program would still
    // see.
    for (int i = 1; i < argc; i++) left.push_back(argv[i]);
    for (const char *v : kVariables) unsetenv(v);
  }
  ~AniRun() { std::free(info); }
};

using Words = std::vector<std::string>;

// ANI_option_left over "prog" and the words.
int option_left(Words words) {
  // No terminating null is added; ANI_option_left stops at argc.
  words.insert(words.begin(), "prog");
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(&w[0]);
  return ANI_option_left(int(argv.size()), argv.data());
}

// "-" and "0012" pass both tests, while "1.2.3", "." and "-.5" pass only the float test, since '.'
// may stand anywhere a digit may and any number of times. A '+', a '-' after the start, an
// exponent or a space fails both.
TEST(AniNumbers, IntAndFloatTests) {
  struct Case {
    const char *s;
    bool is_int, is_float;
  } cases[] = {
      {"12", true, true},    {"-12", true, true},   {"-", true, true},     {"0012", true, true},
      {"", false, false},    {"+1", false, false},  {"1e3", false, false}, {"1-2", false, false},
      {"1.5", false, true},  {".", false, true},    {"-.5", false, true},  {"1.2.3", false, true},
      {"12a", false, false}, {" 1", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ani_is_int(c.s), c.is_int) << '"' << c.s << '"';
    EXPECT_EQ(ani_is_float(c.s), c.is_float) << '"' << c.s << '"';
  }
  EXPECT_FALSE(ani_is_int(nullptr));
  EXPECT_FALSE(ani_is_float(nullptr));
}

// With only a program argument every value stays 0, step is 1 and every _set word is ANI_UNSET;
// the window stays 0 because no viewport is set to derive it from.
TEST(AniInit, DefaultsWithNothingGiven) {
  AniRun r({}, {"track.mp"});
  const ANI_info &a = *r.info;
  EXPECT_EQ(r.left, Words{"track.mp"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(a.minframe, 0);
  EXPECT_EQ(a.maxframe, 0);
  EXPECT_EQ(a.firstframe, 0);
  EXPECT_EQ(a.lastframe, 0);
  EXPECT_EQ(a.curframe, 0);
  EXPECT_EQ(a.step, 1);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(a.viewport[k], 0);
    EXPECT_EQ(a.active_viewport[k], 0);
    EXPECT_EQ(a.window[k], 0.0f);
  }
  for (int32_t set : {a.viewport_set, a.active_viewport_set, a.window_set, a.minframe_set,
                      a.curframe_set, a.maxframe_set, a.firstframe_set, a.lastframe_set, a.step_set})
    EXPECT_EQ(set, ANI_UNSET);
}

// One frame value per case: where it came from and what it is after the defaults.
TEST(AniInit, FrameValuesFromEnvironmentAndOptions) {
  // The _set columns hold 0, 1 or 2, that is ANI_UNSET, ANI_FROM_ENV or ANI_FROM_OPTION. In the
  // first case -a 10 replaces the variable's 1 while maxframe keeps 100 from the environment, so
  // those two read 2 and 1.
  struct Case {
    std::vector<std::pair<const char *, const char *>> env;
    Words args;
    int minframe, maxframe, firstframe, lastframe, curframe, step;
    int min_set, max_set, first_set, last_set, cur_set, step_set;
  } cases[] = {
      // An option wins over the environment.
      {{{"minframe", "1"}, {"maxframe", "100"}}, {"-a", "10"}, 10, 100, 10, 100, 10, 1, 2, 1, 0, 0, 0, 0},
      // First and last are held inside the range.
      {{}, {"-a", "10", "-z", "100", "-A", "5", "-Z", "500"}, 10, 100, 10, 100, 10, 1, 2, 2, 2, 2, 0, 0},
      {{{"firstframe", "20"}, {"lastframe", "30"}}, {"-a", "10", "-z", "100"}, 10, 100, 20, 30, 20, 1,
       2, 2, 1, 1, 0, 0},
      // A variable that is not an integer is ignored silently.
      {{{"curframe", "12.5"}, {"step", "x"}, {"maxframe", "+5"}}, {}, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
      {{{"curframe", "7"}, {"step", "2"}}, {}, 0, 0, 0, 0, 7, 2, 0, 0, 0, 0, 1, 1},
      {{}, {"-c", "12.5", "-s", "4"}, 0, 0, 0, 0, 12, 4, 0, 0, 0, 0, 2, 2},
      {{}, {"-a", "-5", "-z", "-"}, -5, 0, -5, 0, -5, 1, 2, 2, 0, 0, 0, 0},
  };
  // The last case takes "-z -": a lone '-' passes ani_is_int and strtol turns it into 0, so
  // maxframe is 0 yet marked as coming from an option.
  for (const Case &c : cases) {
    AniRun r(c.env, c.args);
    const ANI_info &a = *r.info;
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Every case uses only valid options or ignored variables, so all words leave argv and nothing
    // is printed.
    EXPECT_EQ(r.left, Words{});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(a.minframe, c.minframe);
    EXPECT_EQ(a.maxframe, c.maxframe);
    EXPECT_EQ(a.firstframe, c.firstframe);
    EXPECT_EQ(a.lastframe, c.lastframe);
    EXPECT_EQ(a.curframe, c.curframe);
    EXPECT_EQ(a.step, c.step);
    EXPECT_EQ(a.minframe_set, c.min_set);
    EXPECT_EQ(a.maxframe_set, c.max_set);
    EXPECT_EQ(a.firstframe_set, c.first_set);
    EXPECT_EQ(a.lastframe_set, c.last_set);
    EXPECT_EQ(a.curframe_set, c.cur_set);
    EXPECT_EQ(a.step_set, c.step_set);
  }
}

// The option keeps 12.5 beside the integer 12; a variable passes only as an integer, so its
// decimal copy is 9.0; with no current frame given it follows firstframe, here 3.
TEST(AniInit, CurrentFrameKeepsItsFraction) {
  AniRun r({}, {"-c", "12.5"});
  EXPECT_EQ(r.info->curframe, 12);
  EXPECT_FLOAT_EQ(r.info->curframe_float, 12.5f);
  AniRun e({{"curframe", "9"}}, {});
  EXPECT_FLOAT_EQ(e.info->curframe_float, 9.0f);
  AniRun d({}, {"-a", "3"});
  EXPECT_FLOAT_EQ(d.info->curframe_float, 3.0f);
}

// Bad options: one message each, naming the value refused, left in argv for the program,
// which can tell they are there without naming them again.
TEST(AniInit, BadOptionsStayInArgv) {
  struct Case {
    Words args;
    Words left;
    const char *err;
  } cases[] = {
      {{"-a", "ten", "x"}, {"-a", "ten", "x"}, "ANI ERROR: <<<bad -a flag: \"ten\">>>\n"},
      {{"-z"}, {"-z"}, "ANI ERROR: <<<bad -z flag: no value>>>\n"},
      {{"-c"}, {"-c"}, "ANI ERROR: <<<bad -c flag: no value>>>\n"},
      {{"-s", "1.5"}, {"-s", "1.5"}, "ANI ERROR: <<<bad -s flag: \"1.5\">>>\n"},
      {{"-A", "+3"}, {"-A", "+3"}, "ANI ERROR: <<<bad -A flag: \"+3\">>>\n"},
      {{"-Z", ""}, {"-Z", ""}, "ANI ERROR: <<<bad -Z flag: \"\">>>\n"},
      {{"-V", "0", "0", "719"}, {"-V", "0", "0", "719"}, "ANI ERROR: <<<bad -V flag: 4 values needed>>>\n"},
      {{"-V", "0", "0", "7.5", "485"}, {"-V", "0", "0", "7.5", "485"}, "ANI ERROR: <<<bad -V flag: \"7.5\">>>\n"},
      {{"-aV", "1 2 3"}, {"-aV", "1 2 3"}, "ANI ERROR: <<<bad -aV flag: \"1 2 3\">>>\n"},
      {{"-W", "-1", "-0.5", "1", "0.5e1"}, {"-W", "-1", "-0.5", "1", "0.5e1"},
       "ANI ERROR: <<<bad -W flag: \"0.5e1\">>>\n"},
      {{"-W"}, {"-W"}, "ANI ERROR: <<<bad -W flag: no value>>>\n"},
      // The value after a bad option is examined as an argument of its own.
      {{"-a", "-z", "5", "keep"}, {"-a", "keep"}, "ANI ERROR: <<<bad -a flag: \"-z\">>>\n"},
  };
  for (const Case &c : cases) {
    AniRun r({}, c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.err, c.err);
    // Each refused option is still in argv, so option_left reports it and the program can tell
    // this run from a clean one.
    EXPECT_EQ(option_left(r.left), 1);
  }
  // What accepted options leave is the program's own.
  AniRun good({}, {"t.mp", "-a", "1", "-aV", "1 2 3 4", "-ana", "-source", "-abc"});
  EXPECT_EQ(option_left(good.left), 0);
}

TEST(AniInit, OptionsLeaveOnlyTheProgramsArguments) {
  AniRun r({}, {"track.mp", "-a", "1", "-source", "img.", "-z", "9", "-fast", "-V", "0", "0", "719",
             "485", "-ana"});
  // The options -a 1, -z 9 and the four-word -V with its values go, and the program's words keep
  // their order.
  EXPECT_EQ(r.left, (Words{"track.mp", "-source", "img.", "-fast", "-ana"}));
  EXPECT_EQ(r.info->minframe, 1);
  EXPECT_EQ(r.info->maxframe, 9);
  // "-aV" is an option of its own, not "-a" with a value.
  AniRun v({}, {"-aV", "1 2 3 4", "-a", "2"});
  EXPECT_EQ(v.left, Words{});
  EXPECT_EQ(v.info->active_viewport[3], 4);
  EXPECT_EQ(v.info->active_viewport_set, ANI_FROM_OPTION);
  EXPECT_EQ(v.info->minframe, 2);
}

// Four words, one text and the environment all give the same viewport; active_viewport is copied
// from it yet stays ANI_UNSET, and the window comes from the aspect 486 / 720 = 0.675.
TEST(AniInit, ViewportFormsAgreeAndFillTheRest) {
  AniRun four({}, {"-V", "0", "0", "719", "485"});
  AniRun one({}, {"-V", "0 0 719 485"});
  AniRun env({{"viewport", "0 0 719 485"}}, {});
  for (AniRun *r : {&four, &one, &env}) {
    const ANI_info &a = *r->info;
    EXPECT_EQ(r->left, Words{});
    const int32_t want[4] = {0, 0, 719, 485};
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(a.viewport[k], want[k]);
      EXPECT_EQ(a.active_viewport[k], want[k]);
    }
    EXPECT_EQ(a.active_viewport_set, ANI_UNSET);
    EXPECT_EQ(a.window_set, ANI_UNSET);
    EXPECT_FLOAT_EQ(a.window[0], -1.0f);
    EXPECT_FLOAT_EQ(a.window[1], -0.675f);
    EXPECT_FLOAT_EQ(a.window[2], 1.0f);
    EXPECT_FLOAT_EQ(a.window[3], 0.675f);
  }
  EXPECT_EQ(four.info->viewport_set, ANI_FROM_OPTION);
  EXPECT_EQ(one.info->viewport_set, ANI_FROM_OPTION);
  EXPECT_EQ(env.info->viewport_set, ANI_FROM_ENV);
}

TEST(AniInit, WindowAndActiveViewportKeepTheirOwnValues) {
  // -W replaces the window variable, while the active_viewport variable is kept rather than
  // overwritten by the copy from -V, since that copy is made only when no active viewport was
  // given.
  AniRun r({{"window", "-2 -1 2 1"}, {"active_viewport", "10 10 20 20"}},
        {"-V", "0", "0", "99", "49", "-W", "-1", "-0.5", "1", "0.5"});
  const ANI_info &a = *r.info;
  EXPECT_EQ(r.left, Words{});
  EXPECT_EQ(a.window_set, ANI_FROM_OPTION);
  EXPECT_FLOAT_EQ(a.window[1], -0.5f);
  EXPECT_FLOAT_EQ(a.window[3], 0.5f);
  EXPECT_EQ(a.active_viewport_set, ANI_FROM_ENV);
  EXPECT_EQ(a.active_viewport[0], 10);
  EXPECT_EQ(a.active_viewport[2], 20);
  // A malformed rectangle variable is ignored.
  AniRun bad({{"viewport", "0 0 719"}, {"window", "a b c d"}}, {});
  EXPECT_EQ(bad.info->viewport_set, ANI_UNSET);
  EXPECT_EQ(bad.info->window_set, ANI_UNSET);
  EXPECT_EQ(bad.err, "");
}

TEST(AniInit, HugeNumbersAreHeldTo32Bits) {
  // Values beyond 32 bits are clamped; the frame count's span INT_MAX - INT_MIN + 1 is 2^32 and is
  // itself clamped to INT_MAX.
  AniRun r({}, {"-z", "99999999999", "-a", "-99999999999"});
  EXPECT_EQ(r.info->maxframe, 2147483647);
  EXPECT_EQ(r.info->minframe, -2147483647 - 1);
  EXPECT_EQ(ANI_frame_count(r.info), 2147483647);
}

TEST(AniConversions, WindowAndViewportRoundTrip) {
  // With the window matching the 720 by 486 viewport's aspect, the lower-left corner maps to pixel
  // 0, 0 and the centre to half of 719 and 485; a fractional pixel taken to the window and back
  // comes within 1e-3.
  AniRun r({}, {"-V", "0 0 719 485", "-W", "-1 -0.675 1 0.675"});
  float out[2], back[2];
  const float corner[2] = {-1.0f, -0.675f};
  ANI_window_to_viewport(r.info, corner, out);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  const float centre[2] = {0.0f, 0.0f};
  ANI_window_to_viewport(r.info, centre, out);
  EXPECT_FLOAT_EQ(out[0], 359.5f);
  EXPECT_FLOAT_EQ(out[1], 242.5f);
  const float pixel[2] = {100.25f, 400.0f};
  ANI_viewport_to_window(r.info, pixel, out);
  ANI_window_to_viewport(r.info, out, back);
  EXPECT_NEAR(back[0], pixel[0], 1e-3);
  EXPECT_NEAR(back[1], pixel[1], 1e-3);
}

TEST(AniConversions, FramesAndFractions) {
  // Value-initialized, so every other field is 0 and ANI_init is not needed. The count is (13 - 1)
  // / 4 + 1 = 4, and with step 0 it is 1.
  ANI_info a{};
  a.minframe = 1;
  a.maxframe = 13;
  a.step = 4;
  EXPECT_EQ(ANI_frame_count(&a), 4);
  a.step = 0;
  EXPECT_EQ(ANI_frame_count(&a), 1);
  // Half of the span 12 from 1 is 7, frame 4 lies 3 / 12 = 0.25 of the way, and curframe 13 is the
  // end, 1.
  EXPECT_FLOAT_EQ(ANI_fraction_to_frame(&a, 0.5f), 7.0f);
  EXPECT_FLOAT_EQ(ANI_frame_fraction(&a, 4.0f), 0.25f);
  a.curframe = 13;
  EXPECT_FLOAT_EQ(ANI_current_fraction(&a), 1.0f);
  // With maxframe equal to minframe the range is one frame: frames 1 and 0 give 0, and only frame
  // 2, after it, gives 1.
  a.maxframe = 1;
  EXPECT_EQ(ANI_frame_fraction(&a, 1.0f), 0.0f);
  EXPECT_EQ(ANI_frame_fraction(&a, 0.0f), 0.0f);
  EXPECT_EQ(ANI_frame_fraction(&a, 2.0f), 1.0f);
}

TEST(AniRemoveArgs, MovesTheRestDown) {
  // Writable words with a trailing null pointer, as in a real argument vector; removing "a" and
  // "b" moves "c", "d" and the null down two places.
  char w[5][4] = {"p", "a", "b", "c", "d"};
  char *argv[] = {w[0], w[1], w[2], w[3], w[4], nullptr};
  int argc = 5;
  ani_remove_args(&argc, argv, 1, 2);
  ASSERT_EQ(argc, 3);
  EXPECT_STREQ(argv[1], "c");
  EXPECT_STREQ(argv[2], "d");
  EXPECT_EQ(argv[3], nullptr);
  ani_remove_args(&argc, argv, 2, 5);  // more than there is: nothing happens
  EXPECT_EQ(argc, 3);
}

}  // namespace
