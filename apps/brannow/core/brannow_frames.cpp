// Frame images of a numbered sequence, and the prefix helpers of the source panel.
#include "brannow_frames.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brannow_state.h"
#include "util.h"

const char *const frame_patterns[FRAME_PATTERNS] = {
    "%s%d.rgb",   "%s%04d.rgb",  "%s%d.rla",    "%s%04d.rla",   "%s%d.cin",   "%s%04d.cin",
    "%s%d.sgi",   "%s%04d.sgi",  "%s%d.tif",    "%s%04d.tif",   "%s%d",       "%s%d.rgb16",
    "%s%04d.rgb16", "%s%d.rgb8", "%s%04d.rgb8", "%s",           "%s%d.jpg",   "%s%04d.jpg",
    "%s%04d",     "%s%04d.tga",  "%s%d.tga"};

namespace {

// Every sample of plane `from` copied into plane `to`, allocated here.
void copy_plane(RAS_raster *img, int from, int to) {
  size_t n = size_t(img->chan_size);
  if (img->bytes_per_sample == RAS_SAMPLES_16) {
    const uint16_t *src = RAS_chan16(img, from);
    if (!src) return;
    if (!RAS_chan16(img, to)) RAS_set_chan16(img, to, static_cast<uint16_t *>(std::malloc(n * 2)));
    if (RAS_chan16(img, to)) std::memcpy(RAS_chan16(img, to), src, n * 2);
  } else {
    const uint8_t *src = RAS_chan8(img, from);
    if (!src) return;
    if (!RAS_chan8(img, to)) RAS_set_chan8(img, to, static_cast<uint8_t *>(std::malloc(n)));
    if (RAS_chan8(img, to)) std::memcpy(RAS_chan8(img, to), src, n);
  }
}

bool has_plane(const RAS_raster *img, int chan) {
  return img->bytes_per_sample == RAS_SAMPLES_16 ? RAS_chan16(img, chan) != nullptr
                                                   : RAS_chan8(img, chan) != nullptr;
}

// Three colour planes and no matte for a matte-only image; every tracker module reads red,
// green and blue, so an image with red alone gets green and blue as copies of it.
void to_tracker_form(RAS_raster *img) {
  if (img->num_chan == 0) {
    bool matte = has_plane(img, RAS_CHAN_MATTE);
    RAS_add_color(img, 3);
    if (matte)
      for (int c = RAS_CHAN_R; c <= RAS_CHAN_B; c++) copy_plane(img, RAS_CHAN_MATTE, c);
    RAS_remove_matte(img);
    img->num_matte = 0;
    return;
  }
  if (has_plane(img, RAS_CHAN_R) && (!has_plane(img, RAS_CHAN_G) || !has_plane(img, RAS_CHAN_B))) {
    for (int c = RAS_CHAN_G; c <= RAS_CHAN_B; c++)
      if (!has_plane(img, c)) copy_plane(img, RAS_CHAN_R, c);
    if (has_plane(img, RAS_CHAN_G) && has_plane(img, RAS_CHAN_B)) img->num_chan = 3;
  }
}

const char *const kImageExtensions[] = {".rgb16", ".rgb8", ".rgb", ".sgi", ".rla",
                                        ".cin",   ".tif",  ".jpg", ".tga"};

bool ends_with(const char *s, size_t len, const char *tail) {
  size_t n = std::strlen(tail);
  return len >= n && std::memcmp(s + len - n, tail, n) == 0;
}

}  // namespace

std::string frame_file_name(const char *prefix, int pattern, int frame) {
  if (pattern < 0 || pattern >= FRAME_PATTERNS) return std::string();
  const char *format = frame_patterns[pattern];
  if (!prefix) prefix = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::snprintf(nullptr, 0, format, prefix, frame);
  if (n < 0) return std::string();
  std::string name(size_t(n) + 1, '\0');
  std::snprintf(&name[0], name.size(), format, prefix, frame);
#pragma GCC diagnostic pop
  name.resize(size_t(n));
  return name;
}

std::string frame_names_tried(const char *prefix, int frame, int patterns) {
  if (patterns > FRAME_PATTERNS) patterns = FRAME_PATTERNS;
  if (!prefix) prefix = "";
  // Every name begins with the prefix: it is said once, then what follows it in each name.
  const size_t skip = std::strlen(prefix);
  std::string names = std::string(prefix) + " followed by ";
  for (int p = 0; p < patterns; p++) {
    if (p > 0) names += ", ";
    const std::string rest = frame_file_name(prefix, p, frame).substr(skip);
    names += rest.empty() ? "nothing" : rest;
  }
  return names;
}

namespace {

// What a frame is when it is not a file an image can be read from, or null.
const char *not_a_frame(const char *name) {
  // Opened without waiting: the open of a FIFO would wait for a writer for ever.
  util::File f(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (f.get() < 0 || fstat(f.get(), &st) != 0) return nullptr;  // the reader says why
  if (S_ISREG(st.st_mode)) return nullptr;
  // A device is read when the prefix itself names it (one image for every frame).
  if (S_ISCHR(st.st_mode) && image_prefix && std::strcmp(name, image_prefix) == 0) return nullptr;
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  return "not a file";
}

}  // namespace

RAS_raster *read_frame_file(const char *name, const int32_t *region, int *damaged) {
  if (damaged) *damaged = 0;
  if (const char *what = not_a_frame(name)) {
    std::fprintf(stderr, "brannow ERROR: %s is %s, not an image file\n", name, what);
    return nullptr;
  }
  // A signal that cut the look short ends the run; the read would only wait again.
  if (util::interrupt_signal()) return nullptr;
  // The checked reads hand back what they could read of a damaged file; a frame with rows
  // missing must never be tracked or steadied as if it were whole.
  int was_damaged = 0;
  RAS_raster *img = region ? RAS_read_subviewport_checked(name, region[0], region[1], region[2], region[3],
                                                          &was_damaged)
                           : RAS_read_checked(name, &was_damaged);
  if (img && was_damaged) {
    RAS_free(img);
    img = nullptr;
  }
  if (damaged) *damaged = img ? 0 : was_damaged;
  return img;
}

int find_frame_file(const char *prefix, int frame, int patterns, std::string *name) {
  if (patterns > FRAME_PATTERNS) patterns = FRAME_PATTERNS;
  for (int p = 0; p < patterns; p++) {
    std::string candidate = frame_file_name(prefix, p, frame);
    if (access(candidate.c_str(), R_OK) == 0) {
      if (name) *name = candidate;
      return p;
    }
  }
  return -1;
}

int unreadable_frame_file(const char *prefix, int frame, int patterns, std::string *name) {
  if (patterns > FRAME_PATTERNS) patterns = FRAME_PATTERNS;
  for (int p = 0; p < patterns; p++) {
    std::string candidate = frame_file_name(prefix, p, frame);
    struct stat st;
    if (stat(candidate.c_str(), &st) != 0 || access(candidate.c_str(), R_OK) == 0) continue;
    const int err = errno;
    if (name) *name = candidate;
    return err;
  }
  return 0;
}

namespace {

// read_frame_image, with a hint added to the line of a frame that is not there.
RAS_raster *read_frame_image_or_say(int frame, const char *hint) {
  const char *prefix = image_prefix ? image_prefix : "";
  std::string name;
  if (find_frame_file(prefix, frame, FRAME_PATTERNS, &name) < 0) {
    if (const int err = unreadable_frame_file(prefix, frame, FRAME_PATTERNS, &name)) {
      std::fprintf(stderr, "ERROR: cannot read %s%s\n", name.c_str(), util::reason(err).c_str());
      return nullptr;
    }
    std::printf("cannot open %s%d (tried %s)%s\n", prefix, frame, frame_names_tried(prefix, frame, FRAME_PATTERNS).c_str(),
                hint ? hint : "");
    return nullptr;
  }
  const int32_t *v = frame_info ? frame_info->viewport : nullptr;
  bool sub = frame_info && frame_info->viewport_set &&
             std::memcmp(v, full_viewport, sizeof full_viewport) != 0;
  if (!sub)
    std::printf("reading %s\n", name.c_str());
  else
    std::printf("reading %s, %3d %3d  %3d %3d\n", name.c_str(), v[0], v[1], v[2], v[3]);
  int damaged = 0;
  RAS_raster *img = read_frame_file(name.c_str(), sub ? v : nullptr, &damaged);
  if (!img) {
    std::fprintf(stderr, "ERROR: cannot read %s%s\n", name.c_str(), damaged ? FRAME_DAMAGED : "");
    return nullptr;
  }
  if (img->bytes_per_sample == RAS_SAMPLES_16) RAS_to_8bit(img);
  to_tracker_form(img);
  return img;
}

// Motion keys found on frames of another size (a track file of another sequence) steady about
// their own centre: one that lies outside the first frame says so.
void warn_of_another_size(const RAS_raster *img) {
  if (MP_num_points(motion_path) == 0 || MP_get_constant_index(motion_path, "center_x") < 0 ||
      MP_get_constant_index(motion_path, "center_y") < 0)
    return;
  const double cx = MP_constant_read(motion_path, "center_x"), cy = MP_constant_read(motion_path, "center_y");
  if (cx >= img->window_left && cx <= img->window_right && cy >= img->window_bottom && cy <= img->window_top) return;
  std::fprintf(stderr,
               "WARNING: the centre %g %g of the motion in %s lies outside the first frame (%d x %d pixels): the track "
               "file was made for frames of another size\n",
               cx, cy, track_file_name ? track_file_name : "the track file", img->width, img->height);
}

}  // namespace

RAS_raster *read_frame_image(int frame) { return read_frame_image_or_say(frame, nullptr); }

int frame_step(void) { return frame_info && frame_info->step > 0 ? frame_info->step : 1; }

int load_frame(int frame) {
  RAS_raster *img = read_frame_image(frame);
  if (!img) return 0;
  if (current_image) RAS_free(current_image);
  current_image = img;
  return 1;
}

int load_first_frame(void) {
  int min = frame_info ? frame_info->minframe : 0;
  // A range nobody gave starts where the track file's preferences (or new ones, at 0) say.
  const bool range_given = frame_info && (frame_info->minframe_set || frame_info->maxframe_set);
  RAS_raster *first = read_frame_image_or_say(
      min, range_given ? nullptr : "; the frame range comes from -a and -z or the track file's preferences");
  RAS_raster *current = first ? read_frame_image(min) : nullptr;
  if (!current) {
    if (first) RAS_free(first);
    return -1;
  }
  if (first_image) RAS_free(first_image);
  if (current_image) RAS_free(current_image);
  first_image = first;
  current_image = current;
  if (motion_path) {
    warn_of_another_size(current);
    MP_constant_write(motion_path, "center_x", (current->window_left + current->window_right) * 0.5f);
    MP_constant_write(motion_path, "center_y", (current->window_bottom + current->window_top) * 0.5f);
  }
  return 0;
}

void set_full_frame(void) {
  if (!current_image || !frame_info) return;
  const RAS_raster *img = current_image;
  int x0 = img->window_left, y0 = img->window_bottom, x1 = img->window_right, y1 = img->window_top;
  if (!frame_info->viewport_set && !frame_info->window_set) {
    float a = float(img->height) / float(img->width);
    const int32_t rect[4] = {x0, y0, x1, y1};
    std::memcpy(frame_info->viewport, rect, sizeof rect);
    std::memcpy(frame_info->active_viewport, rect, sizeof rect);
    frame_info->window[0] = -1.0f;
    frame_info->window[1] = -a;
    frame_info->window[2] = 1.0f;
    frame_info->window[3] = a;
    frame_info->viewport_set = frame_info->window_set = ANI_FROM_ENV;
    std::fprintf(stderr, "WARNING: Setting V to %d %d %d %d, W to -1 %6.4f 1 %5.4f\n", x0, y0, x1, y1, -a, a);
  }
  full_viewport[0] = x0;
  full_viewport[1] = y0;
  full_viewport[2] = x1;
  full_viewport[3] = y1;
  full_frame_info = *frame_info;
}

void trim_to_prefix(char *name) {
  if (!name || !*name) return;
  size_t len = std::strlen(name);
  if (name[len - 1] == '.') return;
  // A known extension goes first, so that the digits of ".rgb16" or ".rgb8" are not taken
  // for the frame number.
  size_t end = len;
  for (const char *ext : kImageExtensions) {
    if (ends_with(name, len, ext)) {
      end = len - std::strlen(ext);
      break;
    }
  }
  // Scan back from the last character towards the second; the first is never examined.
  long i = long(end) - 1;
  while (i >= 1 && !std::isdigit(static_cast<unsigned char>(name[i]))) i--;
  if (i < 1) return;
  while (i >= 1 && std::isdigit(static_cast<unsigned char>(name[i]))) i--;
  if (i < 1) return;
  name[i + 1] = '\0';
}

void scan_frame_range(const char *prefix, int *min, int *max, int *step) {
  if (!prefix) prefix = "";
  std::printf("finding frame range for %s\n", prefix);
  std::string whole = prefix, dir = ".", base = whole;
  size_t cut = whole.rfind('/');
  if (cut == std::string::npos) cut = whole.rfind('\\');
  if (cut != std::string::npos) {
    dir = whole.substr(0, cut);
    base = whole.substr(cut + 1);
    if (dir.empty()) dir = "/";  // a prefix in the root directory
    std::printf("Directory is %s\n", dir.c_str());
  }
  DIR *d = opendir(dir.c_str());
  if (!d) {
    std::fprintf(stderr, "Cannot open directory '%s'\n", dir.c_str());
    return;
  }
  int smallest = 9999999, largest = -9999999, second = 0;
  bool any = false, has_second = false;
  while (dirent *e = readdir(d)) {
    const char *s = e->d_name;
    if (std::strncmp(s, base.c_str(), base.size()) != 0) continue;
    const char *number = s + base.size();
    bool digit = std::isdigit(static_cast<unsigned char>(number[0])) ||
                 (number[0] == '-' && std::isdigit(static_cast<unsigned char>(number[1])));
    if (!digit) continue;
    errno = 0;
    long value = std::strtol(number, nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) continue;
    int v = int(value);
    if (!any || v > largest) largest = v;
    if (!any || v < smallest) {
      if (any) {
        second = smallest;
        has_second = true;
      }
      smallest = v;
    } else if (v > smallest && (!has_second || v < second)) {
      second = v;
      has_second = true;
    }
    any = true;
  }
  closedir(d);
  *min = smallest;
  *max = largest;
  if (has_second) {
    long long gap = static_cast<long long>(second) - smallest;
    *step = gap > INT_MAX ? INT_MAX : int(gap);
  } else {
    *max = *min;
    *step = 1;
  }
  std::printf("*min = %d, *max = %d, *step = %d\n", *min, *max, *step);
}
