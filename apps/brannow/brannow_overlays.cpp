// The overlays of the image window. The frame is drawn first (image_display_cb); everything
// here goes on top of it in raster coordinates. It runs at every redraw, once per frame during
// correlation runs, so each drawing walks the track data once and reads its settings once.
#include "brannow_overlays.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdint>

#include "brannow_glyphs.h"
#include "brannow_overlay_geometry.h"
#include "brannow_points.h"
#include "brannow_ui_state.h"
#include "kiv.h"
#include "obj.h"
#include "view2.h"

namespace {

// Eight bits per channel, in the form glColor3ub takes.
struct colour {
  uint8_t r, g, b;
};

// A colour of the preferences: each value's integer, its low byte.
colour preference_colour(const char *r, const char *g, const char *b) {
  // Without preferences every colour is black. Each channel keeps only the low byte of its
  // integer, so for example 300 becomes 300 & 0xFF = 44.
  if (!preferences_path) return {0, 0, 0};
  return {uint8_t(MP_constant_read_int(preferences_path, r) & 0xFF),
          uint8_t(MP_constant_read_int(preferences_path, g) & 0xFF),
          uint8_t(MP_constant_read_int(preferences_path, b) & 0xFF)};
}

void use(colour c) { glColor3ub(c.r, c.g, c.b); }

// A missing panel reads as 0, so the overlays tied to a panel that was never created stay off.
int setting(kiv_panel *panel, const char *name) { return panel ? kiv_get_int(panel, name) : 0; }

// What one drawing needs, read once.
struct overlay_settings {
  colour current, other;
  int frame;
  int show_invalid, all_points, whole_path, all_paths;
};

void draw_glyph(glyph_id id) {
  const overlay_glyph &g = overlay_glyph_of(id);
  draw_bitmap(g.width, g.height, float(g.xorig), float(g.yorig), 0, 0, g.bits);
}

void at(float x, float y) { glRasterPos2f(x, y); }

float eval(const MP_path *p, int frame, const char *track) { return MP_eval(p, float(frame), track); }

// A key at the frame draws the keyframe glyph, with a lock on the current point when that key has
// the REFERENCE_KEY bit. A valid frame without a key draws a plus. An invalid frame draws a cross
// only with "Show invalid paths" or for the current point.
void point_marks(const overlay_settings &s) {
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    // Without keys a point has no position to mark.
    if (MP_num_points(p) == 0) continue;
    const bool current = p == current_point;
    const int key = point_key_at(p, s.frame);
    use(current ? s.current : s.other);
    // The raster position is set before the glyph choice, even in the case where nothing is drawn.
    at(eval(p, s.frame, "x"), eval(p, s.frame, "y"));
    if (key >= 0) {
      draw_keyframe_glyph();
      if (current && (point_key_valid(p, key) & REFERENCE_KEY)) draw_lock_icon();
    } else if (point_valid_at(p, s.frame)) {
      draw_plus_glyph();
    } else if (s.show_invalid || current) {
      draw_cross_glyph();
    }
  }
}

// x0, y0 and x1, y1 are offsets of the window from the point. For example, with x = 100, x0 = -8,
// x1 = 8 and a search X of 20, the window spans 92..108 and the search area spans 72..128.
void correlation_window(const overlay_settings &s) {
  if (!current_point || !panel_shown(correlate_panel) || !point_valid_at(current_point, s.frame)) return;
  const float x = eval(current_point, s.frame, "x"), y = eval(current_point, s.frame, "y");
  const float x0 = MP_constant_read(current_point, "x0"), y0 = MP_constant_read(current_point, "y0");
  const float x1 = MP_constant_read(current_point, "x1"), y1 = MP_constant_read(current_point, "y1");
  use(s.current);
  // Rectangles are drawn as outlines here; fill mode is restored at the end of the function,
  // because the textured object mesh draws filled polygons.
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glRecti(truncate_to_int(x + x0), truncate_to_int(y + y0), truncate_to_int(x + x1), truncate_to_int(y + y1));
  if (kiv_get_int(correlate_panel, "Search area show")) {
    const float sx = float(kiv_get_int(correlate_panel, "Search area X"));
    const float sy = float(kiv_get_int(correlate_panel, "Search area Y"));
    glRectf(x + x0 - sx, y + y0 - sy, x + x1 + sx, y + y1 + sy);
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Without a camera path, k2 is 0.
float camera_k2(void) { return camera_path ? MP_constant_read(camera_path, "k2") : 0.0f; }

// The diagonal cross at every point of one kind (constant "object" 0 for the camera, not 0 for
// the moving object) valid at the frame, projected through object (or none) and camera.
void projected_points(const overlay_settings &s, const MX_matrix *object, const MX_matrix *camera, bool object_points) {
  const float k2 = camera_k2();
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    if ((MP_constant_read_int(p, "object") != 0) != object_points || !point_valid_at(p, s.frame)) continue;
    const float position[3] = {MP_constant_read(p, "x position"), MP_constant_read(p, "y position"),
                               MP_constant_read(p, "z position")};
    float r[3];
    if (!overlay_project(object, camera, k2, position, r)) continue;
    use(p == current_point ? s.current : s.other);
    at(r[0], r[1]);
    draw_cross_glyph();
  }
}

// The point's x, y at every whole frame of its key range, and with all_points a diamond at
// every key.
void point_path(const MP_path *p, bool all_points) {
  // Keyless points draw nothing. The strip samples every whole frame from the first key to the
  // last; for example, keys at 10 and 13 give vertices at 10, 11, 12 and 13.
  const int n = MP_num_points(p);
  if (n == 0) return;
  const int last = point_key_frame(p, n - 1);
  glBegin(GL_LINE_STRIP);
  // The counter is long long so that g <= last still ends the loop when last is the largest int.
  for (long long g = point_key_frame(p, 0); g <= last; g++) glVertex2f(eval(p, int(g), "x"), eval(p, int(g), "y"));
  glEnd();
  if (!all_points) return;
  for (int i = 0; i < n; i++) {
    at(MP_value_read(p, i, "x"), MP_value_read(p, i, "y"));
    draw_glyph(GLYPH_DIAMOND);
  }
}

// With both switches on, the current point's path is drawn twice: once here and once in the
// all-paths loop below.
void paths(const overlay_settings &s) {
  if (s.whole_path && current_point && point_valid_at(current_point, s.frame)) {
    use(s.current);
    point_path(current_point, s.all_points);
  }
  if (!s.all_paths) return;
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    if (!point_valid_at(p, s.frame)) continue;
    use(p == current_point ? s.current : s.other);
    point_path(p, s.all_points);
  }
}

void subviewport_outline(const overlay_settings &s) {
  if (!panel_shown(subviewport_panel)) return;
  use(s.current);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glRecti(kiv_get_int(subviewport_panel, "Min X"), kiv_get_int(subviewport_panel, "Min Y"),
          kiv_get_int(subviewport_panel, "Max X"), kiv_get_int(subviewport_panel, "Max Y"));
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Strips of a face as GL primitives: line strips for outlines, polygons for textured faces.
struct gl_strips : face_strips {
  GLenum mode;
  bool textured;
  gl_strips(GLenum m, bool t) : mode(m), textured(t) {}
  void begin() override { glBegin(mode); }
  void vertex(const float p[3], const OBJ_uv *uv) override {
    // The v coordinate is flipped, so v = 0.25 becomes 0.75; faces without uv get no texture
    // coordinate.
    if (textured && uv) glTexCoord2f(uv->u, 1.0f - uv->v);
    glVertex3f(p[0], p[1], p[2]);
  }
  void end() override { glEnd(); }
};

struct outline_strips : face_strips {
  void begin() override { glBegin(GL_LINE_STRIP); }
  // Only x and y of each projected point are used; z is dropped.
  void vertex(const float p[3], const OBJ_uv *) override { glVertex2f(p[0], p[1]); }
  void end() override { glEnd(); }
};

// A null mesh or a mesh without a face list draws nothing. close is passed straight to
// project_face for every face.
void each_face(const OBJ_mesh *mesh, const MX_matrix *object, const MX_matrix *camera, int close, face_strips *out) {
  if (!mesh || !mesh->faces) return;
  const float k2 = camera_k2();
  for (ll_node *n = mesh->faces->head; n; n = n->next)
    project_face(static_cast<const OBJ_face *>(n->element), object, camera, k2, close, out);
}

}  // namespace

void use_point_colour(bool current) {
  use(current ? preference_colour("cur_red", "cur_grn", "cur_blu") : preference_colour("other_red", "other_grn", "other_blu"));
}

void draw_bitmap(int width, int height, float xorig, float yorig, float xmove, float ymove,
                 const unsigned char *bitmap) {
  // All glyph and bitmap drawing in this file goes through this wrapper.
  kiv_draw_bitmap(width, height, xorig, yorig, xmove, ymove, bitmap, 2);
}

void draw_plus_glyph(void) { draw_glyph(GLYPH_PLUS); }
void draw_keyframe_glyph(void) { draw_glyph(GLYPH_KEYFRAME); }
void draw_cross_glyph(void) { draw_glyph(GLYPH_CROSS); }
void draw_key_icon(void) { draw_glyph(GLYPH_KEY_ICON); }
void draw_lock_icon(void) { draw_glyph(GLYPH_LOCK); }

void draw_scene_mesh(void) {
  MX_matrix camera;
  // The scene mesh is drawn with no object matrix and with its outlines closed.
  if (!scene_mesh || !overlay_camera_matrix(current_frame(), &camera)) return;
  outline_strips out;
  each_face(scene_mesh, nullptr, &camera, 1, &out);
}

void draw_object_mesh(void) {
  MX_matrix camera, object;
  const int frame = current_frame();
  if (!object_mesh || !overlay_camera_matrix(frame, &camera) || !overlay_object_matrix(frame, &object)) return;
  // With a texture, the depth buffer is cleared so that nearer faces hide farther ones, and the
  // colour is set to white so that the texture under the GL default modulate mode keeps its own
  // colours.
  const bool textured = texture_loaded == 1;
  if (textured) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glColor3ub(255, 255, 255);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  gl_strips out(textured ? GL_POLYGON : GL_LINE_STRIP, textured);
  // Outlines are closed only when untextured; filled polygons need no closing edge.
  each_face(object_mesh, &object, &camera, !textured, &out);
  // Left on, they would modulate the next frame image and every overlay drawn after.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
}

// The drawing order sets what lies on top: point marks and the correlation window first, then the
// projected points and meshes, then paths, then the subviewport outline last.
void draw_overlays(void) {
  if (!image_view) return;
  glutSetWindow(image_view->win);
  view2_raster_ortho(image_view);
  overlay_settings s;
  s.current = preference_colour("cur_red", "cur_grn", "cur_blu");
  s.other = preference_colour("other_red", "other_grn", "other_blu");
  s.frame = current_frame();
  s.show_invalid = setting(main_panel, "Show invalid paths");
  s.all_points = setting(main_panel, "All points");
  s.whole_path = setting(main_panel, "Show whole path");
  s.all_paths = setting(main_panel, "All paths");
  use(s.other);

  point_marks(s);
  correlation_window(s);
  glColor3ub(255, 255, 255);

  MX_matrix camera, object;
  const bool camera_points = setting(track3_panel, "Show camera tracking") != 0;
  const bool object_points = setting(object_panel, "Show object tracking") != 0;
  // The camera matrix is computed only when one of the two projections is shown; the object
  // projection also needs an object matrix at this frame.
  const bool have_camera = (camera_points || object_points) && overlay_camera_matrix(s.frame, &camera);
  if (have_camera && camera_points) projected_points(s, nullptr, &camera, false);
  if (setting(track3_panel, "Show obj") && scene_mesh) {
    use(s.other);
    draw_scene_mesh();
  }
  if (have_camera && object_points && overlay_object_matrix(s.frame, &object))
    projected_points(s, &object, &camera, true);
  if (setting(object_panel, "Show obj") && object_mesh) {
    use(s.current);
    draw_object_mesh();
  }

  paths(s);
  subviewport_outline(s);
  glFlush();
}
