// General inversion and the right pseudo-inverse at the sizes the tracker's solvers use:
// up to 7 parameters over 2n residuals for n up to 256 points, next to Eigen when present.
#include "mx.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#ifdef MX_BENCH_EIGEN
#include <Eigen/Dense>
#endif

namespace {

std::vector<float> random_values(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<float> v(count);
  for (float &x : v) x = u(rng);
  return v;
}

// A well-conditioned n x n matrix.
std::vector<float> square(int n) {
  std::vector<float> a = random_values((std::size_t)n * n, 1);
  // Adding n to each diagonal entry makes the matrix strictly diagonally dominant, hence
  // invertible: for n = 4 each diagonal entry is at least 3, while the other three entries of its
  // row sum to less than 3 in magnitude.
  for (int i = 0; i < n; i++) a[i * n + i] += n;
  return a;
}

const int kParams = 7;

void BM_MX_invert(benchmark::State &state) {
  std::vector<float> a = square(4);
  MX_matrix m, out;
  // Copies the 16 values row by row, i / 4 giving the row and i % 4 the column, so this is the
  // same matrix the Eigen 4 x 4 case maps.
  for (int i = 0; i < 16; i++) m[i / 4][i % 4] = a[i];
  for (auto _ : state) {
    benchmark::DoNotOptimize(MX_invert(&m, &out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MX_invert);

void BM_MXN_invert(benchmark::State &state) {
  const int n = (int)state.range(0);
  std::vector<float> a = square(n), out(a.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(MXN_invert(n, a.data(), out.data()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MXN_invert)->Arg(4)->Arg(6)->Arg(7);

void BM_MXN_invert_d(benchmark::State &state) {
  const int n = (int)state.range(0);
  std::vector<float> f = square(n);
  // The double case inverts the very same values as the float one, widened, so the two timings
  // differ only in precision.
  std::vector<double> a(f.begin(), f.end()), out(a.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(MXN_invert_d(n, a.data(), out.data()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MXN_invert_d)->Arg(7);

// Argument: the number of points n; the matrix is 7 x 2n.
void BM_MXN_pseudo_inverse(benchmark::State &state) {
  // n counts residuals, twice the point argument: the arguments 4, 16, 64 and 256 give matrices of
  // 7 x 8 up to 7 x 512.
  const int n = 2 * (int)state.range(0);
  // Seed 2 is shared with the Eigen peer, so both pseudo-inverses start from identical matrices.
  std::vector<float> a = random_values((std::size_t)kParams * n, 2), out(a.size());
  for (auto _ : state) {
    MXN_pseudo_inverse(kParams, n, a.data(), out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MXN_pseudo_inverse)->RangeMultiplier(4)->Range(4, 256);

#ifdef MX_BENCH_EIGEN
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

void BM_Eigen_invert4(benchmark::State &state) {
  std::vector<float> a = square(4);
  // The row-major map reads the vector in the same order as the MX cases, though Matrix4f itself
  // stores by column.
  Eigen::Matrix4f m = Eigen::Map<Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(a.data());
  Eigen::Matrix4f out;
  for (auto _ : state) {
    out = m.inverse();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Eigen_invert4);

void BM_Eigen_invert(benchmark::State &state) {
  const int n = (int)state.range(0);
  std::vector<float> a = square(n);
  RowMatrix m = Eigen::Map<RowMatrix>(a.data(), n, n), out(n, n);
  for (auto _ : state) {
    out = m.partialPivLu().inverse();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Eigen_invert)->Arg(4)->Arg(6)->Arg(7);

void BM_Eigen_pseudo_inverse(benchmark::State &state) {
  const int n = 2 * (int)state.range(0);
  std::vector<float> a = random_values((std::size_t)kParams * n, 2);
  RowMatrix m = Eigen::Map<RowMatrix>(a.data(), kParams, n), out(n, kParams);
  for (auto _ : state) {
    // The right pseudo-inverse A^T (A A^T)^-1: only the 7 x 7 product is inverted, and the result
    // is 2n x 7.
    out = m.transpose() * (m * m.transpose()).partialPivLu().inverse();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Eigen_pseudo_inverse)->RangeMultiplier(4)->Range(4, 256);
#endif

}  // namespace

BENCHMARK_MAIN();
