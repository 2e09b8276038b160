/*
 * Tests the overlay drawing helpers: glyph bitmaps looked up by id, with their size, origin and
 * two-byte row padding; projection of points through camera and object matrices built from keys in
 * a solver_test::Scene; and the splitting of face outlines into strips wherever a vertex lies
 * behind the camera. The recorded sink collects each strip's projected x and every uv pointer it
 * is handed. The fixture builds faces over the test's own vertex vectors and keeps their lists to
 * free in TearDown.
 */
#include "brannow_overlay_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brannow_glyphs.h"
#include "brannow_solver_test_util.h"
#include "obj.h"

namespace {

// Each table row gives the size and origin overlay_glyph_of must report; an origin may be negative
// or lie outside the bitmap, as for the lock and the key icon.
TEST(Glyphs, BitmapsAreBottomRowFirstWithTheLeftmostPixelHigh) {
  struct Case {
    glyph_id id;
    int width, height, xorig, yorig;
  } table[] = {{GLYPH_PLUS, 7, 7, 3, 3},       {GLYPH_KEYFRAME, 9, 9, 4, 4}, {GLYPH_CROSS, 7, 7, 3, 3},
               {GLYPH_LOCK, 11, 14, -5, 15},   {GLYPH_DIAMOND, 5, 5, 2, 2},  {GLYPH_KEY_ICON, 16, 8, -4, -4}};
  for (const Case &c : table) {
    const overlay_glyph &g = overlay_glyph_of(c.id);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(g.xorig, c.xorig);
    EXPECT_EQ(g.yorig, c.yorig);
    // Every width here is at most 16, so each row takes two bytes, and row r starts at byte 2*r.
    EXPECT_EQ(glyph_row_bytes(g.width), 2) << "rows padded to two bytes";
  }
  // The key icon: the bow's ring on the left, the bit hanging below the shaft on the right.
  const uint8_t *key = overlay_glyph_of(GLYPH_KEY_ICON).bits;
  const uint8_t rows[8][2] = {{0x78, 0x00}, {0x84, 0x1B}, {0x84, 0x1B}, {0x87, 0xFF},
                              {0x87, 0xFF}, {0x84, 0x00}, {0x84, 0x00}, {0x78, 0x00}};
  for (int r = 0; r < 8; r++) {
    EXPECT_EQ(key[2 * r], rows[r][0]) << "row " << r;
    EXPECT_EQ(key[2 * r + 1], rows[r][1]) << "row " << r;
  }
  // The padlock: four bars below, the shackle's round top above.
  const overlay_glyph &lock = overlay_glyph_of(GLYPH_LOCK);
  for (int x = 0; x < 11; x++) EXPECT_EQ(glyph_pixel(lock, x, 0), 1) << x;
  EXPECT_EQ(glyph_pixel(lock, 0, 13), 0);
  EXPECT_EQ(glyph_pixel(lock, 5, 13), 1);
  // x = 11 is one past the lock's 11-pixel width, and glyph_pixel must give 0 there.
  EXPECT_EQ(glyph_pixel(lock, 11, 0), 0) << "outside";
  // The plus: its centre and arm ends, nothing in the corners.
  const overlay_glyph &plus = overlay_glyph_of(GLYPH_PLUS);
  EXPECT_EQ(plus.bits[0], 0x10);
  EXPECT_EQ(plus.bits[2 * 2], 0x38);
  EXPECT_EQ(plus.bits[2 * 3], 0xFE);
  EXPECT_EQ(glyph_pixel(plus, 0, 0), 0);
}

// Records the strips of a face as lists of projected x.
struct recorded : face_strips {
  // One inner vector per begin(), holding the projected x of each vertex in that strip.
  std::vector<std::vector<float>> strips;
  std::vector<const OBJ_uv *> uvs;
  // Set to 1 between begin and end, so a nested strip or a vertex outside any strip fails the
  // test.
  int open = 0;
  void begin() override {
    EXPECT_EQ(open, 0) << "a strip begun inside another";
    open = 1;
    strips.emplace_back();
  }
  void vertex(const float p[3], const OBJ_uv *uv) override {
    EXPECT_EQ(open, 1);
    strips.back().push_back(p[0]);
    uvs.push_back(uv);
  }
  void end() override {
    EXPECT_EQ(open, 1);
    open = 0;
  }
};

class OverlayGeometry : public solver_test::Scene {
 protected:
  void TearDown() override {
    // Every list made by face() is kept in lists and freed here.
    for (ll_list *l : lists) ll_free(l, 0);
    Scene::TearDown();
  }
  // A face over vertices; uvs in step when given.
  OBJ_face face(std::vector<OBJ_vertex> &v, std::vector<OBJ_uv> *uv = nullptr) {
    // The lists take the addresses of the caller's elements, as the uv check below expects, so the
    // vectors must outlive the face.
    OBJ_face f{};
    f.vertex_list = ll_create(sizeof(void *), nullptr, nullptr);
    lists.push_back(f.vertex_list);
    for (OBJ_vertex &x : v) ll_append(f.vertex_list, &x);
    if (uv) {
      f.uv_list = ll_create(sizeof(void *), nullptr, nullptr);
      lists.push_back(f.uv_list);
      for (OBJ_uv &u : *uv) ll_append(f.uv_list, &u);
    }
    return f;
  }
  std::vector<ll_list *> lists;
};

TEST_F(OverlayGeometry, APointAheadLandsAtTheImageCentre) {
  MX_matrix camera, object;
  // Before any camera key exists, no matrix can be built and 0 comes back.
  EXPECT_EQ(overlay_camera_matrix(1, &camera), 0) << "a camera without keys";
  camera_key(1, {0, 0, 0, 0, 0, 0, 45});
  ASSERT_EQ(overlay_camera_matrix(1, &camera), 1);
  float out[3];
  const float ahead[3] = {0, 0, -100}, behind[3] = {0, 0, 100};
  ASSERT_EQ(overlay_project(nullptr, &camera, 0, ahead, out), 1);
  EXPECT_NEAR(out[0], 319.5f, 1e-3);
  EXPECT_NEAR(out[1], 239.5f, 1e-3);
  // A point on the positive-z side is behind this camera, and projection reports 0.
  EXPECT_EQ(overlay_project(nullptr, &camera, 0, behind, out), 0);

  // The object carries its points: 100 ahead, also in polar form (theta 0, phi 0, r 100).
  object_key(1, {0, 0, -100, 0, 0, 0});
  ASSERT_EQ(overlay_object_matrix(1, &object), 1);
  const float origin[3] = {0, 0, 0}, right[3] = {10, 0, 0};
  ASSERT_EQ(overlay_project(&object, &camera, 0, origin, out), 1);
  EXPECT_NEAR(out[0], 319.5f, 1e-3);
  float r[3];
  ASSERT_EQ(overlay_project(&object, &camera, 0, right, r), 1);
  // Moving +x in object space must move the point right on screen by more than a pixel.
  EXPECT_GT(r[0], out[0] + 1);
  MP_value_write(object_path, 0, "tz", 100);
  polar_mode = 1;
  ASSERT_EQ(overlay_object_matrix(1, &object), 1);
  ASSERT_EQ(overlay_project(&object, &camera, 0, origin, out), 1);
  EXPECT_NEAR(out[0], 319.5f, 1e-2);
  EXPECT_NEAR(out[1], 239.5f, 1e-2);
  // Reset so that polar mode does not carry into the rest of the test.
  polar_mode = 0;
}

TEST_F(OverlayGeometry, FacesBreakWhereTheyPassBehindTheCamera) {
  camera_key(1, {0, 0, 0, 0, 0, 0, 90});
  MX_matrix camera;
  ASSERT_EQ(overlay_camera_matrix(1, &camera), 1);
  // Vertex i sits at x = 10 i, 100 ahead ('F') or behind ('B').
  auto projected_x = [&](int i) {
    const float p[3] = {10.0f * i, 0, -100};
    float out[3];
    overlay_project(nullptr, &camera, 0, p, out);
    return out[0];
  };
  struct Case {
    const char *sides;
    int close;
    std::vector<std::vector<int>> strips;  // vertex indices
  } cases[] = {
      {"FFFF", 1, {{0, 1, 2, 3, 0}}},
      {"FFBF", 1, {{0, 1}, {3, 0}}},
      {"FFBF", 0, {{0, 1}, {3}}},
      {"BFFF", 1, {{1, 2, 3}}},  // the first vertex is behind: no closing segment
      {"FBFB", 1, {{0}, {2}}},
      {"BBBB", 1, {}},
      {"", 1, {}},
  };
  for (const Case &c : cases) {
    std::vector<OBJ_vertex> v;
    for (int i = 0; c.sides[i]; i++) {
      OBJ_vertex x{};
      x.x = 10.0f * i;
      x.z = c.sides[i] == 'F' ? -100.0f : 100.0f;
      v.push_back(x);
    }
    OBJ_face f = face(v);
    recorded got;
    // For "FFBF" with close 1, the behind vertex 2 ends the strip after 0 and 1; vertex 3 starts a
    // new one, and closing appends vertex 0, giving {0,1},{3,0}.
    project_face(&f, nullptr, &camera, 0, c.close, &got);
    std::vector<std::vector<float>> want;
    for (const auto &s : c.strips) {
      want.emplace_back();
      for (int i : s) want.back().push_back(projected_x(i));
    }
    EXPECT_EQ(got.strips, want) << c.sides << " close " << c.close;
    // Every strip that was begun was also ended.
    EXPECT_EQ(got.open, 0);
  }
  // Texture coordinates come in step with their vertices, the first one again on closing.
  std::vector<OBJ_vertex> v(3);
  for (int i = 0; i < 3; i++) v[size_t(i)].x = 10.0f * i, v[size_t(i)].z = -100;
  std::vector<OBJ_uv> uv(3);
  OBJ_face f = face(v, &uv);
  recorded got;
  project_face(&f, nullptr, &camera, 0, 1, &got);
  // With close set, the first uv pointer comes again after the third, in step with the repeated
  // first vertex.
  EXPECT_EQ(got.uvs, (std::vector<const OBJ_uv *>{&uv[0], &uv[1], &uv[2], &uv[0]}));
}

}  // namespace
