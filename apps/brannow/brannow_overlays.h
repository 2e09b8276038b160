// What the image window draws over the frame: the points, the correlation window and search
// area, the camera and object projections, the models, the paths and the sub-viewport outline;
// and the glyph routines the preview and the validity window draw with too.
#ifndef BRANNOW_OVERLAYS_H
#define BRANNOW_OVERLAYS_H

// Draws every overlay into the image window in raster coordinates (nothing while the window
// does not exist).
void draw_overlays(void);

// The scene model through the camera of the current frame, as outlines.
void draw_scene_mesh(void);
// The object model through the object transform and the camera: textured solid faces once the
// "-texture" image is loaded, else outlines. Texturing and the depth test are off afterwards.
void draw_object_mesh(void);

// The GL colour of a point's mark: the preferences' colour of the current point or of the
// others (black without preferences).
void use_point_colour(bool current);

// glBitmap of a bitmap whose rows are padded to 2 bytes, whatever unpack settings the caller
// has made (they are left as they were).
void draw_bitmap(int width, int height, float xorig, float yorig, float xmove, float ymove,
                 const unsigned char *bitmap);
// One glyph (brannow_glyphs.h) at the current raster position, in the current raster colour;
// the raster position does not move.
void draw_plus_glyph(void);
void draw_keyframe_glyph(void);
void draw_cross_glyph(void);
void draw_key_icon(void);
void draw_lock_icon(void);

#endif
