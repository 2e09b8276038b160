// Image views under the X server of scripts/check, on top of the toolkit's panel fixture.
//
//   class MyTest : public view2test::ViewGui {};
//   TEST_F(MyTest, Something) {
//     VIEW2 *v = view(200, 100);            // mapped, visible, sized, at a screen spot
//     clear(v, 7);                          // back buffer to grey 7
//     view2_draw_raster(v, ras);
//     kivtest::Image img = read(v);         // the back buffer, rows bottom first
//   }
//
// Views made with view() lose their windows after each test, so a later test never sees an
// earlier test's window or callbacks.
#ifndef VIEW2_TESTS_VIEW2_GUI_H
#define VIEW2_TESTS_VIEW2_GUI_H

#include <string>
#include <vector>

#include "kiv_gui.h"
#include "view2.h"

namespace view2test {

class ViewGui : public kivtest::Gui {
 protected:
  void TearDown() override;

  // A view of a w x h raster whose window's top-left corner is at screen (x, y); waits until
  // the window is mapped, visible and its reshape has arrived.
  VIEW2 *view(int w, int h, const char *title = "view test", int x = 60, int y = 60,
              VIEW2_display_func display = nullptr);
  bool shown(VIEW2 *v);
  // Clears the view's back buffer to a grey level, scissor off.
  void clear(VIEW2 *v, int grey);
  // The view's back buffer.
  kivtest::Image read(VIEW2 *v);
  // The window and icon titles as the X server has them.
  std::string window_title(VIEW2 *v);
  std::string icon_title(VIEW2 *v);
  // Screen position of a window pixel (y up), for XTEST.
  void screen_point(VIEW2 *v, int x, int y, int *sx, int *sy);

 private:
  static bool viewable(int win);
  std::vector<VIEW2 *> views_;
};

}  // namespace view2test

#endif
