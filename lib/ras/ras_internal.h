// Helpers on the raster record shared by the sources of the raster library; not part of its
// interface.
#ifndef RAS_RAS_INTERNAL_H
#define RAS_RAS_INTERNAL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "ras.h"
#include "util.h"

namespace ras_detail {

// Zero-filled memory for records and planes; running out of memory ends the program, or fails
// the reader or writer that asked (guarded).
inline void *zeroed(size_t n) { return util::zeroed(n, "RAS"); }
// Runs the body of a reader or writer so that memory that cannot be had fails it, never the
// program: zeroed gives its line and throws (util::RecoverableMemory), everything the body holds
// is given back on the way out, and `failed` comes back after that one line (or after a line of
// its own where an allocation threw without one). So a read or write fails alone on any thread,
// a batch's worker or an interactive callback, and no exception leaves the library.
template <class T, class Body>
T guarded(const char *path, T failed, Body &&body) {
  util::RecoverableMemory recoverable;
  try {
    return body();
  } catch (const util::OutOfMemory &) {
    return failed;
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "RAS ERROR: out of memory for %s\n", path);
    util::memory_fault_told();
    return failed;
  }
}
// A plane of n bytes from malloc (zero-filled when asked), reusing a frame-sized plane freed
// through plane_free where one of about that size is kept; null when the memory cannot be
// had even after every kept plane went back. Thread-safe.
void *plane_block(size_t n, bool zero);
// plane_block, or, when there is not that much memory, the end of the program as zeroed ends it.
inline void *plane_or_end(size_t n, bool zero) {
  void *p = plane_block(n, zero);
  return p ? p : zeroed(n);
}
// Frees a plane (any block from malloc, or null), keeping a frame-sized one for the next.
void plane_free(void *p);
// Frees the planes of a raster record, which stays with its plane pointers cleared.
void free_planes(RAS_raster *r);
// A raster freed with its planes (RAS_free) unless it is handed on: a reader's result while
// the read may still fail, or run out of memory.
struct FreeRaster {
  void operator()(RAS_raster *r) const { RAS_free(r); }
};
using Raster = std::unique_ptr<RAS_raster, FreeRaster>;
// Whether freed planes are kept (only under the C library's own malloc), and the bytes kept.
bool planes_kept();
size_t planes_shelved();
// Sets the window, the active window equal to it, and width, height and chan_size.
void set_window(RAS_raster *r, int x0, int y0, int x1, int y1);
// The default floating-point window (-1, -h/w, 1, h/w) of the raster's width and height.
void default_win(RAS_raster *r);
// A raster over x0..x1, y0..y1 with ras's sample size, plane counts and (zero) planes; null
// after a line when the window does not fit.
RAS_raster *blank_like(const RAS_raster *ras, int x0, int y0, int x1, int y1);
// RAS_create16 (bps 2) or RAS_create (bps 1) for a reader: planes that cannot be had give the
// line "<tag> ERROR: not enough memory for the W x H image <path>" and null, never the end of
// the program. Planes are zero-filled unless the reader, which then writes every sample, says
// otherwise.
RAS_raster *try_create(const char *tag, const char *path, int x0, int y0, int x1, int y1,
                       int colour, int matte, int bps, bool zero = true);
// RAS_transpose for a reader: false, the raster then fit only for RAS_free, when there is not
// memory for it.
bool try_transpose(RAS_raster *ras);
// The line try_create prints about r; also for the other memory a reader of r needs.
void no_memory(const char *tag, const char *path, const RAS_raster *r);
// Moves the planes and window of `fresh` into ras and frees fresh with ras's old planes.
void adopt(RAS_raster *ras, RAS_raster *fresh);
// A reader's one line about a damaged file, "<tag> ERROR: <path>: <fault>" (fault a printf
// format), and the flag that tells its caller: *damaged := 1.
void report_damage(int *damaged, const char *tag, const char *path, const char *fault, ...)
    __attribute__((format(printf, 4, 5)));
// The first row (in the file's order) that a read could not complete, kept while the read goes
// on and reported once at its end: the data ran out there, or it could not be decoded.
class BadRow {
 public:
  void note(int row, bool data_ended) {
    if (row_ >= 0 && row_ <= row) return;
    row_ = row;
    ended_ = data_ended;
  }
  bool any() const { return row_ >= 0; }
  int row() const { return row_; }
  // The one line, "image data ends early (row R of H)" or "row R of H could not be decoded",
  // through report_damage; nothing when every row was whole.
  void report(int *damaged, const char *tag, const char *path, int rows) const;

 private:
  int row_ = -1;
  bool ended_ = false;
};
// The start of an image writer: opens the replacement of the file at path (Positioned for a
// writer that goes back to offsets); false after the line "ERROR: cannot create raster file
// <path>: <reason>".
bool open_write(util::Replacement &out, const char *path,
                util::Replacement::Access access = util::Replacement::Sequential);
// The end of an image writer: puts the written file in place when err is 0 (err: the errno of
// the writer's first failure); 0, or -1 after the line "ERROR: cannot write raster file
// <path>: <reason>" with any earlier file left as it was.
int finish_write(util::Replacement &out, int err, const char *path);
// That line, "ERROR: cannot write raster file <path>: <reason>", for a writer that finishes its
// replacement itself (counted as memory running out where err is ENOMEM).
void write_failed(const char *path, int err);
// Called, when set, by the TIFF reader between reading a file's directory and reading its
// strips or tiles, with the file's path: the tests cut the file there, as another job may while a
// batch reads it. Null in the programs.
extern void (*tiff_before_data)(const char *path);
// Whether a read or write failed only because the program is ending on a signal it caught
// (util::note_interrupt): no fault of the file, and reported by no line.
inline bool interrupted(int err) { return err == EINTR && util::interrupt_signal() != 0; }
// The errno of a call that just failed, EIO when it failed without setting one. Writers clear
// errno before a call whose failure may not come from the system.
inline int failure() { return errno ? errno : EIO; }

}  // namespace ras_detail

// Copies at most n characters of src and a closing 0 (dst holds n + 1 bytes).
void ras_strncpy(char *dst, const char *src, int n);
// 0 when path is writable or can be created in its directory.
int ras_can_create(const char *path);
// Clips the rectangle of a region read to the image's window X0..X1, Y0..Y1; false, after a
// line on standard error naming path, when nothing of it is left.
bool ras_clip_region(const char *path, int *x0, int *y0, int *x1, int *y1, int X0, int Y0,
                     int X1, int Y1);
// RAS_write_tiff with libtiff's own LZW encoder coding the rows, the file RAS_write_tiff must
// match byte for byte.
int ras_write_tiff_reference(RAS_raster *ras, const char *path);
// Stores path as the raster's name: at most 127 characters and a closing 0.
void ras_set_name(RAS_raster *ras, const char *path);
// Gives ras the window x0..x1, y0..y1 (exact 1) or the union with its window (exact 0),
// keeping the samples of the overlap.
void ras_set_window(RAS_raster *ras, int x0, int y0, int x1, int y1, int exact);
// Row copies of one plane for subimg.
void subimg_copy8(uint8_t *dst_plane, const uint8_t *src_plane, const RAS_raster *dst,
                  const RAS_raster *src, int x0, int y0, int x1, int y1);
void subimg_copy16(uint16_t *dst_plane, const uint16_t *src_plane, const RAS_raster *dst,
                   const RAS_raster *src, int x0, int y0, int x1, int y1);

#endif
