// Reading and writing image files without naming a format: the walks over the format table.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "ras_format.h"
#include "ras_internal.h"
#include "util.h"

namespace {

// The first bytes of the file at path; false when it cannot be opened.
bool read_head(const char *path, bool check_access, uint8_t head[RAS_HEADER_SIZE]) {
  util::File file;
  if (!check_access || access(path, R_OK) == 0) file.reset(util::open_read(path));
  if (file.get() < 0) {
    const int err = errno;
    if (!ras_detail::interrupted(err))
      fprintf(stderr, "RAS_read ERROR: cannot open %s%s\n", path, util::reason(err).c_str());
    return false;
  }
  util::read_at(file.get(), head, RAS_HEADER_SIZE, 0);
  return true;
}

// Clears *damaged before anything else, so a caller sees 0 when the file cannot be opened or is of
// no known format, and only the reader's own flag otherwise.
RAS_raster *read_checked(const char *path, int *damaged) {
  int bad = 0;
  if (damaged) *damaged = 0;
  uint8_t head[RAS_HEADER_SIZE];
  if (!read_head(path, true, head)) return nullptr;
  // Takes the first format in the read walk's order that recognises the path or the first header
  // bytes.
  const ras_format *format = ras_format_of({path, head, RAS_WALK_READ});
  if (!format) {
    fprintf(stderr, "RAS_read ERROR: %s is not a .rla, .rgb, .tiff, .jpg, or Cineon file\n", path);
    return nullptr;
  }
  if (format->read_notice) fputs(format->read_notice, stderr);
  RAS_raster *result = format->read(path, &bad);
  // A file too damaged to give anything (a TIFF cut short before its directory) is damaged too.
  if (damaged) *damaged = bad;
  if (!result) return nullptr;
  // Formats with names_itself set the name during the read, so it is not overwritten here.
  if (!format->names_itself) ras_set_name(result, path);
  return result;
}

RAS_raster *read_region_checked(const char *path, int x0, int y0, int x1, int y1, int *damaged) {
  int bad = 0;
  if (damaged) *damaged = 0;
  uint8_t head[RAS_HEADER_SIZE];
  if (!read_head(path, true, head)) return nullptr;
  const ras_format *format = ras_format_of({path, head, RAS_WALK_REGION});
  if (!format) {
    fprintf(stderr, "RAS_read ERROR: %s is not a rgb, tiff, jpg, or Cineon file\n", path);
    return nullptr;
  }
  RAS_raster *result = format->read_region(path, x0, y0, x1, y1, &bad);
  if (damaged) *damaged = bad;
  if (!result) return nullptr;
  // Unlike the whole read, this always stores the path as the name, whatever names_itself says.
  ras_set_name(result, path);
  return result;
}

}  // namespace

RAS_raster *RAS_read_checked(const char *path, int *damaged) {
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&] { return read_checked(path, damaged); });
}

RAS_raster *RAS_read_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                         int *damaged) {
  return ras_detail::guarded<RAS_raster *>(path, nullptr,
                                           [&] { return read_region_checked(path, x0, y0, x1, y1, damaged); });
}

RAS_raster *RAS_read(const char *path) { return RAS_read_checked(path, nullptr); }

RAS_raster *RAS_read_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  return RAS_read_subviewport_checked(path, x0, y0, x1, y1, nullptr);
}

// Returns 0 when the file cannot be opened, -1 when no format of the window walk recognises it,
// and otherwise the format's own window result. Its access check is skipped.
int RAS_read_window(const char *path, MX_box_i *out) {
  return ras_detail::guarded(path, 0, [&] {
    uint8_t head[RAS_HEADER_SIZE];
    if (!read_head(path, false, head)) return 0;
    ras_probe probe = {path, head, RAS_WALK_WINDOW};
    const ras_format *format = ras_format_of(probe);
    if (!format) {
      fprintf(stderr, "Cannot interpret %s\n", path);
      return -1;
    }
    // The same probe that chose the format goes to its window function, so that function reads the
    // header bytes without opening the file again.
    return format->window(probe, out);
  });
}

int RAS_write(RAS_raster *ras, const char *path) {
  // The writer is chosen by the output name alone; the entry with writes_any_name takes any name
  // no extension matches.
  return ras_detail::guarded(path, -1, [&] { return ras_format_for_output(path)->write(ras, path); });
}

bool ras_detail::open_write(util::Replacement &out, const char *path,
                            util::Replacement::Access access) {
  util::ScratchFaults scratch;
  // The path, or its directory, must be writable before the replacement is opened; either failure
  // falls through to a single message.
  if (ras_can_create(path) == 0 && out.open(path, access)) return true;
  const int err = failure();
  // No message is printed for an interrupted call, or when the scratch guard reports that the
  // fault was already told.
  if (!interrupted(err) && !scratch.told()) {
    fprintf(stderr, "ERROR: cannot create raster file %s%s\n", path, util::reason(err).c_str());
    if (err == ENOMEM) util::memory_fault_told();
  }
  return false;
}

int ras_detail::finish_write(util::Replacement &out, int err, const char *path) {
  util::ScratchFaults scratch;
  // finish gets the first write error and returns the final one; only 0 counts as success.
  err = out.finish(err);
  if (err == 0) return 0;
  if (!interrupted(err) && !scratch.told()) write_failed(path, err);
  return -1;
}

void ras_detail::write_failed(const char *path, int err) {
  fprintf(stderr, "ERROR: cannot write raster file %s%s\n", path, util::reason(err).c_str());
  if (err == ENOMEM) util::memory_fault_told();
}

int ras_can_create(const char *path) {
  if (access(path, W_OK) == 0) return 0;
  const char *slash = strrchr(path, '/');
  // Examples: "out/a.rgb" checks "out", "/a.rgb" checks "/", and "a.rgb" checks ".".
  std::string dir = !slash ? "." : slash == path ? "/" : std::string(path, slash);
  // Returns 0 when the file itself or its directory is writable, and otherwise access's failure
  // result.
  return access(dir.c_str(), W_OK);
}

void ras_detail::report_damage(int *damaged, const char *tag, const char *path, const char *fault,
                               ...) {
  char what[512];
  va_list args;
  va_start(args, fault);
  // Text longer than 511 characters is cut short by vsnprintf.
  vsnprintf(what, sizeof what, fault, args);
  va_end(args);
  // One call, so that the line stays whole beside other threads' output.
  fprintf(stderr, "%s ERROR: %s: %s\n", tag, path, what);
  *damaged = 1;
}

void ras_detail::BadRow::report(int *damaged, const char *tag, const char *path, int rows) const {
  // A negative row means no bad row was recorded, so nothing is reported.
  if (row_ < 0) return;
  if (ended_)
    report_damage(damaged, tag, path, "image data ends early (row %d of %d)", row_, rows);
  else
    report_damage(damaged, tag, path, "row %d of %d could not be decoded", row_, rows);
}

bool ras_clip_region(const char *path, int *x0, int *y0, int *x1, int *y1, int X0, int Y0,
                     int X1, int Y1) {
  // Intersects the asked region with the image's. For example, 10 10 500 500 inside 0 0 99 99
  // gives 10 10 99 99.
  int a = *x0 > X0 ? *x0 : X0, b = *y0 > Y0 ? *y0 : Y0;
  int c = *x1 < X1 ? *x1 : X1, d = *y1 < Y1 ? *y1 : Y1;
  // Equal edges pass, so a region one column or one row wide is kept.
  if (c < a || d < b) {
    fprintf(stderr, "RAS_read_subviewport ERROR: region %d %d %d %d is outside %s (%d %d %d %d)\n",
            *x0, *y0, *x1, *y1, path, X0, Y0, X1, Y1);
    return false;
  }
  *x0 = a;
  *y0 = b;
  *x1 = c;
  *y1 = d;
  return true;
}

void ras_set_name(RAS_raster *ras, const char *path) {
  // At most 127 characters are copied and index 127 is zeroed, so a longer path is cut short but
  // still ends in a terminator.
  ras_strncpy(ras->name, path, 127);
  ras->name[127] = 0;
}
