// The resamplers on several threads at once, as a batch run steadies several frames at a
// time: every thread must get the samples a lone call gives. The threads run first in the
// process, so they also race to build the kernel tables on first use.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ras.h"
#include "ras_resample_test_util.h"

using namespace resample_test;

namespace {

struct Job {
  std::string what;
  void (*fn)(RAS_raster *, MX_matrix *);
  float deg, scale, tx, ty;
  bool wide;
};

std::vector<std::vector<int>> resampled(const Job &job) {
  Raster r = make(-7, 4, 121, 93, job.wide, 3, 1);
  fill(r.get(), [&](int x, int y, int c) {
    const int max = job.wide ? 65535 : 255;
    return (y / 5) % 2 ? noise(x, y, c, max) : (x * 7 + y * 3 + c * 50) % (max + 1);
  });
  MX_matrix m;
  rotate_about(&m, job.deg, job.scale, 55.3f, 48.6f, job.tx, job.ty);
  job.fn(r.get(), &m);
  std::vector<std::vector<int>> out;
  for (int c : {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE}) out.push_back(samples(r.get(), c));
  return out;
}

TEST(ResampleThreads, ConcurrentCallsGiveTheSamplesOfLoneOnes) {
  std::vector<Job> jobs;
  const float turns[][2] = {{0.6f, 1}, {-0.9f, 1}, {7, 1.05f}, {95, 1}, {-20, 0.9f}, {3, 1.2f}};
  for (bool wide : {false, true})
    for (const auto &t : turns) {
      jobs.push_back({"RAS_transform", RAS_transform, t[0], t[1], 0.37f, -0.21f, wide});
      jobs.push_back({"RAS_transform_bilinear", RAS_transform_bilinear, t[0], t[1], 0.37f, -0.21f, wide});
      jobs.push_back({"RAS_transform_bilinear_wrap", RAS_transform_bilinear_wrap, t[0], t[1], 2.5f, 1.25f, wide});
    }
  for (bool wide : {false, true}) jobs.push_back({"RAS_transform_wrap", RAS_transform_wrap, 0, 1, 3.37f, -2.6f, wide});

  // Each of six threads takes every job, in an order of its own.
  const int threads = 6;
  std::vector<std::vector<std::vector<std::vector<int>>>> got(threads);
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; k++)
    pool.emplace_back([&, k] {
      got[k].resize(jobs.size());
      for (size_t i = 0; i < jobs.size(); i++) {
        const size_t j = (i * 5 + size_t(k) * 3) % jobs.size();
        got[k][j] = resampled(jobs[j]);
      }
    });
  for (std::thread &t : pool) t.join();

  for (size_t j = 0; j < jobs.size(); j++) {
    const auto alone = resampled(jobs[j]);
    for (int k = 0; k < threads; k++)
      EXPECT_EQ(got[k][j], alone) << jobs[j].what << ", " << jobs[j].deg << " degrees, scale " << jobs[j].scale
                                  << (jobs[j].wide ? ", 16-bit" : ", 8-bit") << ", thread " << k;
  }
}

}  // namespace
