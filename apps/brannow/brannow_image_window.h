// The image window: the current frame (or one of its channels as grey) over the background
// grid, the overlays, and the image laid over them again by the main panel's "transparency".
// The overlays are drawn by draw_overlays (brannow_overlays.h); input is handled by the
// callbacks of brannow_image_input.h.
#ifndef BRANNOW_IMAGE_WINDOW_H
#define BRANNOW_IMAGE_WINDOW_H

struct VIEW2;

// Creates the image window once the first frame is read: the viewport and window defaults from
// the first frame, full_viewport and full_frame_info, the view with its callbacks, and the
// "-texture" image when one waits.
void open_image_window(void);
// The view's display callback: re-centring, background, image, overlays, transparency pass,
// buffer swap.
void image_display_cb(VIEW2 *view);

// Loads texture_file_name into the image window's GL context: 8-bit RGB packed into words, the
// "width = ..., t 1000 ..." line. A texture that cannot be read ends the program (status -1).
void load_texture(void);

// Forgets what the display remembers for re-centring; for tests.
void reset_image_window_memory(void);

#endif
