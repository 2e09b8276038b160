// Resampling by a matrix: a separable Lanczos-3 filter in two one-dimensional passes, with
// the pass order (and, for large rotations, a transposed working copy) chosen so that the
// first pass scales as little as possible.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ras_transform.h"

using namespace ras_resample;

namespace {

// ---- choosing the two passes ----

struct decomposition {
  MX_matrix first, second;
  bool x_first;
};

// m split into a first pass along axis a (0: x, 1: y) that keeps the other coordinate, and a
// second pass along the other axis b: for a = 0 the first pass is the identity with column 0
// replaced by (m00, m10, 0, m30), the second has [0][1] = r = m01 / m00,
// [1][1] = m11 - r m10 and [3][1] = m31 - r m30; a = 1 is the same with the axes exchanged.
decomposition split(const MX_matrix &m, int a) {
  const int b = 1 - a;
  decomposition d;
  d.x_first = a == 0;
  MX_identity(&d.first);
  MX_identity(&d.second);
  const float r = m[a][b] / m[a][a];
  d.first[0][a] = m[0][a];
  d.first[1][a] = m[1][a];
  d.first[2][a] = 0;
  d.first[3][a] = m[3][a];
  d.second[a][b] = r;
  d.second[b][b] = m[b][b] - r * m[b][a];
  d.second[3][b] = m[3][b] - r * m[3][a];
  return d;
}

// How little a first pass scales: its |determinant| folded to at most 1.
double score(const MX_matrix &first) {
  double s = std::fabs(MX_determinant(&first));
  return s > 1 ? 1 / s : s;
}

// The four candidates: m split either way (A, B), and m after a transposition of the
// raster (C, D). Index 2 and 3 run on a transposed copy. Returns the chosen index.
int choose(const MX_matrix &m, const MX_matrix &transposed, decomposition cand[4]) {
  cand[0] = split(m, 0);
  cand[1] = split(m, 1);
  cand[2] = split(transposed, 0);
  cand[3] = split(transposed, 1);
  const double a = static_cast<float>(score(cand[0].first));
  const double b = score(cand[1].first), c = score(cand[2].first), d = score(cand[3].first);
  if (a >= b && a >= c && a >= d) return 0;
  if (b >= c && b >= d) return 1;
  return c >= d ? 2 : 3;
}

// m after the transposition of the raster about (x0, y0) built the way the working copy is
// made: C, D of RAS_transform use the square copy, RAS_transform_fit the plain exchange.
void transposed_matrix(const MX_matrix &m, float tx, float ty, float x0, float y0,
                       MX_matrix *out) {
  std::memcpy(out, &m, sizeof(MX_matrix));
  MX_translate(out, tx, ty, 0);
  MX_scale(out, -1, 1, 1);
  MX_rotate(out, 'z', static_cast<float>(3.141592653589793 / 2));
  MX_translate(out, -x0, -y0, 0);
}

bool passes_usable(const decomposition &d, const char *who) {
  MX_matrix q;
  return invert_usable(&d.first, &q, who) && invert_usable(&d.second, &q, who);
}

void run_passes(RAS_raster *ras, const decomposition &d, ras_weight_table *t, const char *who) {
  run_pass(ras, &d.first, t, d.x_first, who);
  run_pass(ras, &d.second, t, !d.x_first, who);
}

bool translation_only(const MX_matrix &m) {
  auto differs = [](float a, float b) { return std::fabs(a - b) > 0.00001; };
  return !differs(m[0][0], 1) && !differs(m[1][1], 1) && !differs(m[2][2], 1) &&
         !differs(m[0][1], 0) && !differs(m[0][2], 0) && !differs(m[1][0], 0) &&
         !differs(m[1][2], 0) && !differs(m[2][0], 0) && !differs(m[2][1], 0);
}

// Whole-pixel wrap-around: rows right by ix, planes up by iy (both already in range).
void roll(RAS_raster *ras, int ix, int iy) {
  const int w = ras->width, h = ras->height;
  const size_t bps = size_t(ras->bytes_per_sample), row = size_t(w) * bps;
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    auto *p = static_cast<uint8_t *>(plane(ras, c));
    if (!p) continue;
    if (ix)
      for (int r = 0; r < h; r++) {
        uint8_t *line = p + r * row;
        std::rotate(line, line + (w - ix) * bps, line + row);
      }
    if (iy) std::rotate(p, p + size_t(h - iy) * row, p + size_t(h) * row);
  }
}

// Splits a translation into whole pixels modulo the size and a fraction; a fraction within
// 0.01 of a whole pixel goes into the whole part, so the window never moves.
void split_shift(float v, int size, int *whole, float *fraction) {
  double i = std::floor(static_cast<double>(v));
  float f = static_cast<float>(static_cast<double>(v) - i);
  if (f >= 0.99) {
    i += 1;
    f = 0;
  } else if (f <= 0.01) {
    f = 0;
  }
  double r = std::fmod(i, size);
  if (r < 0) r += size;
  *whole = static_cast<int>(r) % size;
  *fraction = f;
}

}  // namespace

namespace ras_resample {

// 1 for an element that is not finite, 2 for a 2D part too close to degenerate (*det then
// holds its determinant), else 0.
int matrix_fault(const MX_matrix *m, double *det) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      if (!std::isfinite((*m)[r][c])) return 1;
  *det = double((*m)[0][0]) * (*m)[1][1] - double((*m)[0][1]) * (*m)[1][0];
  return std::fabs(*det) < RAS_MIN_DETERMINANT ? 2 : 0;
}

bool matrix_usable(const MX_matrix *m, const char *who) {
  double det = 0;
  switch (matrix_fault(m, &det)) {
    case 1:
      fprintf(stderr, "%s ERROR: the matrix is not finite; raster left unchanged\n", who);
      return false;
    case 2:
      fprintf(stderr, "%s ERROR: the matrix is degenerate (determinant %g); raster left unchanged\n",
              who, det);
      return false;
  }
  return true;
}

void transformed_box(const RAS_raster *ras, const MX_matrix *m, int box[4]) {
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int x : {int(ras->window_left), int(ras->window_right)})
    for (int y : {int(ras->window_bottom), int(ras->window_top)}) {
      const float p[3] = {float(x), float(y), 0};
      float o[3];
      MX_xform_point(p, m, o);
      for (int k = 0; k < 2; k++) {
        lo[k] = std::min(lo[k], double(o[k]));
        hi[k] = std::max(hi[k], double(o[k]));
      }
    }
  for (int k = 0; k < 2; k++) {
    box[k] = std::clamp(floor_int(lo[k]), -32768, 32767);
    box[k + 2] = std::clamp(ceil_int(hi[k]), -32768, 32767);
  }
}

bool invertible(const MX_matrix *m, MX_matrix *q) {
  bool ok = MX_invert(m, q) != 0;
  for (int r = 0; r < 4 && ok; r++)
    for (int c = 0; c < 4 && ok; c++) ok = std::isfinite((*q)[r][c]);
  return ok;
}

bool invert_usable(const MX_matrix *m, MX_matrix *q, const char *who) {
  const bool ok = invertible(m, q);
  if (!ok) fprintf(stderr, "%s ERROR: the matrix cannot be inverted; raster left unchanged\n", who);
  return ok;
}

}  // namespace ras_resample

int RAS_matrix_usable(const MX_matrix *m) {
  double det = 0;
  MX_matrix q;
  return m && matrix_fault(m, &det) == 0 && invertible(m, &q);
}

void RAS_transform(RAS_raster *ras, MX_matrix *m) {
  const char *who = "RAS_transform";
  if (!ras || !m || !matrix_usable(m, who) || ras->width <= 0 || ras->height <= 0) return;
  const float x0 = ras->window_left, y0 = ras->window_bottom;
  MX_matrix mt;
  transposed_matrix(*m, x0, y0, x0, y0, &mt);
  decomposition cand[4];
  const int pick = choose(*m, mt, cand);
  if (!passes_usable(cand[pick], who)) return;
  ras_weight_table table;
  if (pick < 2) return run_passes(ras, cand[pick], &table, who);
  RAS_raster *work = ras_transpose_square_copy(ras);
  if (!work) return;
  run_passes(work, cand[pick], &table, who);
  subimg(ras, work, ras->window_left, ras->window_bottom, ras->window_right, ras->window_top);
  RAS_free(work);
}

void RAS_transform_wrap(RAS_raster *ras, MX_matrix *m) {
  if (!ras || !m || !matrix_usable(m, "RAS_transform_wrap")) return;
  if (!translation_only(*m)) {
    fprintf(stderr, "warning: wrapping only works if just doing translation\n");
    MX_print(stdout, "Bad matrix", m);
    RAS_transform(ras, m);
    return;
  }
  if (ras->width <= 0 || ras->height <= 0) return;
  int ix, iy;
  float fx, fy;
  split_shift((*m)[3][0], ras->width, &ix, &fx);
  split_shift((*m)[3][1], ras->height, &iy, &fy);
  RAS_slide_wrap(ras, fx, fy);
  roll(ras, ix, iy);
}

void RAS_transform_fit(RAS_raster *ras, MX_matrix *m) {
  const char *who = "RAS_transform_fit";
  if (!ras || !m || !matrix_usable(m, who) || ras->width <= 0 || ras->height <= 0) return;
  int box[4];
  transformed_box(ras, m, box);
  const float x0 = ras->window_left, y0 = ras->window_bottom;
  MX_matrix mt;
  transposed_matrix(*m, y0, x0, x0, y0, &mt);
  decomposition cand[4];
  const int pick = choose(*m, mt, cand);
  const decomposition &d = cand[pick];
  if (!passes_usable(d, who)) return;
  RAS_raster *work = pick < 2 ? ras : ras_transpose_copy(ras);
  if (!work) return;
  ras_weight_table table;
  if (d.x_first)
    ras_set_window(work, box[0], work->window_bottom, box[2], work->window_top, 0);
  else
    ras_set_window(work, work->window_left, box[1], work->window_right, box[3], 0);
  run_pass(work, &d.first, &table, d.x_first, who);
  ras_set_window(work, box[0], box[1], box[2], box[3], 0);
  run_pass(work, &d.second, &table, !d.x_first, who);
  ras_set_window(ras, box[0], box[1], box[2], box[3], 1);
  if (work != ras) {
    subimg(ras, work, box[0], box[1], box[2], box[3]);
    RAS_free(work);
  }
}

RAS_raster *ras_transpose_square_copy(const RAS_raster *ras) {
  const int n = std::max<int>(ras->width, ras->height);
  const int x0 = ras->window_left, y0 = ras->window_bottom;
  if (x0 + n - 1 > 32767 || y0 + n - 1 > 32767) {
    fprintf(stderr, "ras_transpose_square_copy ERROR: a %d x %d square at %d %d leaves the window range\n",
            n, n, x0, y0);
    return nullptr;
  }
  RAS_raster *copy = ras_detail::blank_like(ras, x0, y0, x0 + n - 1, y0 + n - 1);
  if (copy) transpose_planes(ras, copy);
  return copy;
}

RAS_raster *ras_transpose_copy(const RAS_raster *ras) {
  RAS_raster *copy =
      ras_detail::blank_like(ras, ras->window_bottom, ras->window_left, ras->window_top, ras->window_right);
  if (copy) transpose_planes(ras, copy);
  return copy;
}
