// Frames worked on side by side and published in order: where the pool stops and hands the rest
// back, how a lead and frames that wait for their turn go.
#include "brannow_frame_pool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brannow_core_test_util.h"
#include "util.h"

namespace {

using brannow_test::capture;
using brannow_test::Output;

struct PoolRun {
  frame_pool_result result;
  std::vector<int> published;
  Output printed;
};

// count frames on `threads` workers; frame `failing` fails (by returning -1, or by running out
// of memory where it may), frame 0 allows `then` frames at once when given.
PoolRun run_pool(int count, int threads, int failing, bool for_want_of_memory, int at_once = 0, int then = 0) {
  PoolRun run;
  run.printed = capture([&] {
    // As the batch keeps it: what a worker prints must reach its own descriptors at once.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    run_frames_in_order(
        count, threads, at_once ? at_once : threads, nullptr,
        [&](int i) {
          std::printf("frame %d\n", i);
          std::fprintf(stderr, "note %d\n", i);
          if (i == 0 && then) frame_pool_allow(then);
          if (i != failing) return 0;
          if (for_want_of_memory) util::out_of_memory(100, "TEST");
          return -1;
        },
        [&](int i, int err) {
          run.published.push_back(i);
          return err;
        },
        &run.result);
  });
  return run;
}

std::string lines(const char *word, int from, int to) {
  std::string text;
  for (int i = from; i < to; i++) text += std::string(word) + " " + std::to_string(i) + "\n";
  return text;
}

// The frames before the first that fails are published in order, with what they printed; the
// one that fails, and everything after it, is left to the caller, also when it ran out of
// memory (which ends no program there).
TEST(FramePool, StopsBeforeTheFirstFrameThatFails) {
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "out of memory" : "failed");
    const PoolRun run = run_pool(24, 4, 9, memory);
    EXPECT_EQ(run.result.published, 9);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.published, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(run.printed.out, lines("frame", 0, 9));
    EXPECT_EQ(run.printed.err, lines("note", 0, 9));
  }
  const PoolRun all = run_pool(24, 4, -1, false);
  EXPECT_EQ(all.result.published, 24);
  EXPECT_EQ(all.printed.out, lines("frame", 0, 24));
}

// How many frames may be worked on at once may change as the run goes: it may grow once the
// first frame knows what a frame takes; at one, the run is left to the caller after the first.
TEST(FramePool, FramesAtOnceDecideHowFarItGoes) {
  EXPECT_EQ(run_pool(12, 4, -1, false, 1, 3).result.published, 12);
  const PoolRun alone = run_pool(12, 4, -1, false, 1, 1);
  EXPECT_EQ(alone.result.published, 1);
  EXPECT_EQ(alone.printed.out, lines("frame", 0, 1));
}

// The threads of this process now, by their ids: a thread started is listed once its start has
// returned, and one that ended may still be listed a while after it was joined.
std::set<std::string> threads_now() {
  std::set<std::string> ids;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

// A lead does the first frame on the calling thread, its lines going out as printed; workers
// take the frames after it only as far as it allows, and none starts while one frame at a time
// is allowed. A lead that fails ends the run there, with its status and nothing after it. The
// workers it allows start as it allows them (the caller starts them), and the lead goes on only
// once they have done frames, so that their lines had the chance to come out too early.
TEST(FramePool, ALeadDoesTheFirstFrameOnTheCallingThread) {
  struct Case {
    int allow, lead_status;
    int workers;  // started while the lead runs: as many as the frames allowed beside it
    int published, status;
    std::string out;
  } cases[] = {
      {3, 0, 2, 12, 0, "lead\n" + lines("frame", 1, 12)},
      {1, 0, 0, 1, 0, "lead\n"},
      {3, 7, 2, 0, 7, "lead\n"},
  };
  // ThreadSanitizer starts a thread of its own with the process's first: that one is not counted.
  std::thread([] {}).join();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.out);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> on_caller{0}, worked{0}, done{0};
    int started = -1, done_in_lead = -1;
    frame_pool_result result;
    const Output printed = capture([&] {
      std::fflush(stdout);
      std::setvbuf(stdout, nullptr, _IONBF, 0);
      const std::function<int()> lead = [&] {
        std::printf("lead\n");
        // The threads there are now and were not before: a worker of an earlier case still
        // listed before is not among them (the system gives an id again only once it has gone
        // round all the others). The workers wait for the lead's frame to be published, and so
        // are all still there.
        const std::set<std::string> before = threads_now();
        frame_pool_allow(c.allow);
        started = 0;
        for (const std::string &id : threads_now()) started += before.count(id) == 0;
        for (int i = 0; i < 60000 && done.load() < c.workers; i++)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done_in_lead = done.load();
        return c.lead_status;
      };
      run_frames_in_order(
          12, 4, 1, &lead,
          [&](int i) {
            worked++;
            on_caller += std::this_thread::get_id() == caller;
            std::printf("frame %d\n", i);
            done++;
            return 0;
          },
          [](int, int err) { return err; }, &result);
    });
    EXPECT_EQ(started, c.workers) << "workers started as the lead allowed frames";
    EXPECT_GE(done_in_lead, c.workers) << "the workers did frames while the lead ran";
    EXPECT_EQ(result.published, c.published);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(printed.out, c.out);
    EXPECT_EQ(on_caller.load(), 0);
    if (c.allow == 1) {
      EXPECT_EQ(worked.load(), 0) << "no worker while one frame at a time fits";
    }
  }
}

// A worker started while the lead holds its lines has a descriptor table of its own that keeps
// none of the lead's held files (which would stay open, with the lead's lines, for the whole run).
TEST(FramePool, WorkersStartedDuringAHeldLeadKeepNoneOfItsFiles) {
  std::vector<int> lead_files;
  std::atomic<int> kept{0}, worked{0};
  int worked_while_held = 0;
  frame_pool_result result;
  capture([&] {
    const std::function<int()> lead = [&] {
      frame_output_hold held;
      lead_files = held.descriptors();
      frame_pool_allow(3);
      for (int i = 0; i < 60000 && worked.load() < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The lead's thread is here: the frames done so far are the workers'.
      worked_while_held = worked.load();
      held.put_out(false);
      return 0;
    };
    run_frames_in_order(
        8, 3, 1, &lead,
        [&](int) {
          for (int fd : lead_files) kept += fcntl(fd, F_GETFD) != -1;
          worked++;
          return 0;
        },
        [](int, int err) { return err; }, &result);
  });
  EXPECT_EQ(result.published, 8);
  EXPECT_FALSE(lead_files.empty()) << "the lead held its lines";
  EXPECT_GE(worked_while_held, 2) << "workers ran while the lead held its lines";
  EXPECT_EQ(kept.load(), 0) << "a worker kept the lead's held files";
}

// Frames whose work waits for its turn go on only once every frame before them is published;
// the others run ahead. A frame that fails denies the turn to those after it.
TEST(FramePool, AFrameThatWaitsForItsTurnSeesEveryFrameBeforeItPublished) {
  for (int failing : {-1, 5}) {
    SCOPED_TRACE(failing);
    const int count = 16;
    std::atomic<int> published{0};
    std::vector<int> seen(count, -1), turn(count, -1);
    frame_pool_result result;
    capture([&] {
      run_frames_in_order(
          count, 4, 4, nullptr,
          [&](int i) {
            if (i % 3 == 0) {
              turn[size_t(i)] = frame_pool_turn();
              seen[size_t(i)] = published.load();
            }
            return i == failing ? -1 : 0;
          },
          [&](int, int err) {
            published++;
            return err;
          },
          &result);
    });
    EXPECT_EQ(result.published, failing < 0 ? count : failing);
    for (int i = 0; i < result.published; i += 3) {
      EXPECT_EQ(turn[size_t(i)], 1) << i;
      EXPECT_EQ(seen[size_t(i)], i) << i;
    }
    for (int i = failing + 1; failing >= 0 && i < count; i++)
      EXPECT_NE(turn[size_t(i)], 1) << "a frame after the failure wrote: " << i;
  }
  EXPECT_TRUE(frame_pool_turn()) << "outside a pool";
}

// However the system answers, a run has a processor to run on (the cgroup quota's reading
// is util's, tested there).
TEST(FramePool, UsableProcessorsAreAtLeastOne) { EXPECT_GE(usable_processors(), 1); }

}  // namespace
