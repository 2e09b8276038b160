// JPEG images through the IJG libjpeg interface (stdio source and destination managers).
// Errors inside the library come back here through setjmp/longjmp, so a damaged file gives
// one line and a null raster, never the end of the program. Every read and write has its own
// error manager, so they can run on several threads at once.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "ras_format.h"
#include "ras_internal.h"
#include "ras_unpack.h"

namespace {

// libjpeg's own working memory (the whole-image coefficient buffer of a progressive file) is
// capped, so a small file claiming an enormous image fails cleanly instead of taking gigabytes.
constexpr long kJpegMemory = 1L << 30;

// Every scan of a progressive file is a pass over the whole image, so a file of thousands of
// tiny scans takes minutes to decode. libjpeg's standard progression has 10 scans and even a
// script that splits every coefficient band and bit apart stays far below this.
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // The first sign that the data could not be decoded, and the image row where it was met;
  // the decoder goes on, and the reader reports it once at the end.
  char damage[JMSG_LENGTH_MAX];
  int damage_row;
  // Set once the header is read and the first scan begun. Bytes before a marker are then
  // entropy data the decoder gave up on early; before it they are harmless junk between
  // header segments.
  bool scanning;
};

[[noreturn]] void on_error(j_common_ptr c) {
  auto *e = reinterpret_cast<ErrorManager *>(c->err);
  (*c->err->format_message)(c, e->message);
  longjmp(e->jump, 1);
}

// The decoder's warnings that mean samples came out wrong: codes it could not decode or lost
// its place in, and, inside the scans, code it skipped to reach the next marker.
bool undecodable(int code, bool scanning) {
  return code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC ||
         (scanning && code == JWRN_EXTRANEOUS_DATA);
}

// Data that ends early or stops inside a segment would come out grey-filled as if whole; such
// a file is refused like any other damaged one. Data that cannot be decoded is kept for the
// reader's one line. Other warnings are printed as usual.
void on_message(j_common_ptr c, int level) {
  if (level < 0 && (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER))
    on_error(c);
  auto *e = reinterpret_cast<ErrorManager *>(c->err);
  if (level < 0 && c->is_decompressor && undecodable(c->err->msg_code, e->scanning)) {
    if (!e->damage[0]) {
      auto *d = reinterpret_cast<j_decompress_ptr>(c);
      (*c->err->format_message)(c, e->damage);
      e->damage_row = int(std::min<long>(long(d->input_iMCU_row) * d->max_v_samp_factor * DCTSIZE,
                                         long(d->image_height) - 1));
    }
    c->err->num_warnings++;
    return;
  }
  if (level < 0) {
    if (c->err->num_warnings == 0 || c->err->trace_level >= 3) (*c->err->output_message)(c);
    c->err->num_warnings++;
  } else if (c->err->trace_level >= level) {
    (*c->err->output_message)(c);
  }
}

void install(ErrorManager *e) {
  jpeg_std_error(&e->pub);
  e->pub.error_exit = on_error;
  e->pub.emit_message = on_message;
  e->damage[0] = 0;
  e->damage_row = 0;
  e->scanning = false;
}

// Ends the decoding of a file with more than kMaxScans scans; libjpeg calls it as it reads.
void on_progress(j_common_ptr c) {
  auto *d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number <= kMaxScans) return;
  auto *e = reinterpret_cast<ErrorManager *>(c->err);
  snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
  longjmp(e->jump, 1);
}

// The fewest bytes of a Huffman-coded file holding the first scan its header announces: each
// block of the scan's components costs at least one bit in a DC scan of a progressive file and
// two (DC and end of block) in a sequential one. Arithmetic coding has no such floor (0). A
// progressive file must begin with a DC scan; one that does not gets -1.
int64_t least_bytes(const jpeg_decompress_struct &d) {
  if (d.arith_code) return 0;
  if (d.progressive_mode && d.Ss != 0) return -1;
  int64_t blocks = 0;
  for (int i = 0; i < d.comps_in_scan; i++)
    blocks += int64_t(d.cur_comp_info[i]->width_in_blocks) * d.cur_comp_info[i]->height_in_blocks;
  return (blocks * (d.progressive_mode ? 1 : 2) + 7) / 8;
}

// Kept apart from C++ objects: longjmp leaves this frame's locals as they are.
RAS_raster *read_jpeg(const char *path, bool region, int x0, int y0, int x1, int y1,
                      int *damaged) {
  FILE *fp = fopen(path, "rb");
  if (!fp) {
    // With the system's reason: the stream itself may be what memory could not hold.
    const int err = errno;
    fprintf(stderr, "RAS_read_jpeg ERROR: cannot open %s: %s\n", path, strerror(err));
    if (err == ENOMEM) util::memory_fault_told();
    return nullptr;
  }
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress = {};
  RAS_raster *volatile r = nullptr;
  JSAMPLE *volatile row = nullptr;
  cinfo.err = &err.pub;
  install(&err);
  if (setjmp(err.jump)) {
    fprintf(stderr, "RAS_read_jpeg ERROR: %s: %s\n", path, err.message);
    if (err.pub.msg_code == JERR_OUT_OF_MEMORY) util::memory_fault_told();
    jpeg_destroy_decompress(&cinfo);
    fclose(fp);
    RAS_free(r);
    free(row);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kJpegMemory;
  progress.progress_monitor = on_progress;
  cinfo.progress = &progress;
  jpeg_stdio_src(&cinfo, fp);
  jpeg_read_header(&cinfo, TRUE);
  err.scanning = true;
  bool fits = cinfo.image_width <= 32767 && cinfo.image_height <= 32767;
  // Nothing is allocated for the image before the file is known to be large enough for it.
  int64_t least = fits ? least_bytes(cinfo) : 0, size = util::file_size(fileno(fp));
  bool held = least >= 0 && least <= size;
  if (fits && held) jpeg_start_decompress(&cinfo);
  int W = int(cinfo.output_width), H = int(cinfo.output_height), comps = cinfo.output_components;
  if (!fits || (held && (W < 1 || H < 1))) {
    fprintf(stderr, "RAS_read_jpeg ERROR: %s is %u x %u pixels, outside 1 to 32767\n", path,
            cinfo.image_width, cinfo.image_height);
  } else if (least < 0) {
    fprintf(stderr,
            "RAS_read_jpeg ERROR: %s: a progressive file whose first scan is not a DC scan\n",
            path);
  } else if (!held) {
    fprintf(stderr,
            "RAS_read_jpeg ERROR: %s has %lld bytes, too short for its %u x %u pixels (%lld)\n",
            path, (long long)size, cinfo.image_width, cinfo.image_height, (long long)least);
  } else {
    if (comps != 3) fprintf(stderr, "Reading one component jpeg file as mono RGB image\n");
    if (!region) x0 = 0, y0 = 0, x1 = W - 1, y1 = H - 1;
    if (!region || ras_clip_region(path, &x0, &y0, &x1, &y1, 0, 0, W - 1, H - 1)) {
      // libjpeg's memory and the file go back also when there is none for the raster's record.
      try {
        r = ras_detail::try_create("RAS_read_jpeg", path, x0, y0, x1, y1, 3, 0, RAS_SAMPLES_8);
      } catch (...) {
        jpeg_destroy_decompress(&cinfo);
        fclose(fp);
        throw;
      }
    }
  }
  if (!r) {
    jpeg_destroy_decompress(&cinfo);
    fclose(fp);
    return nullptr;
  }
  // The scanline holds what the decoder gives out, whatever its component count.
  row = static_cast<JSAMPLE *>(malloc(size_t(W) * comps));
  if (!row) {
    ras_detail::no_memory("RAS_read_jpeg", path, r);
    jpeg_destroy_decompress(&cinfo);
    fclose(fp);
    RAS_free(r);
    return nullptr;
  }
  int w = r->width, k = 0;
  uint8_t *red = r->plane8[RAS_CHAN_R], *green = r->plane8[RAS_CHAN_G], *blue = r->plane8[RAS_CHAN_B];
  // Rows come top first; decoding stops after the region's bottom row.
  for (; k <= H - 1 - y0; k++) {
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    int y = H - 1 - k;
    if (y > y1) continue;
    size_t at = size_t(y - y0) * w;
    const JSAMPLE *p = row + size_t(x0) * comps;
    if (comps == 3) {
      uint8_t *planes[3] = {red + at, green + at, blue + at};
      ras_unpack8(p, size_t(w), 3, planes);
    } else {
      for (int x = 0; x < w; x++, p += comps) red[at + x] = green[at + x] = blue[at + x] = p[0];
    }
  }
  if (k == H)
    jpeg_finish_decompress(&cinfo);
  else
    jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(fp);
  free(row);
  if (err.damage[0])
    ras_detail::report_damage(damaged, "RAS_read_jpeg", path, "%s (row %d of %d)", err.damage,
                              err.damage_row, H);
  return r;
}

}  // namespace

RAS_raster *ras_read_jpeg_checked(const char *path, int *damaged) {
  return read_jpeg(path, false, 0, 0, 0, 0, damaged);
}

RAS_raster *ras_read_jpeg_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                              int *damaged) {
  return read_jpeg(path, true, x0, y0, x1, y1, damaged);
}

RAS_raster *RAS_read_jpeg(const char *path) {
  int damaged = 0;
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&] { return read_jpeg(path, false, 0, 0, 0, 0, &damaged); });
}

RAS_raster *RAS_read_jpeg_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  int damaged = 0;
  return ras_detail::guarded<RAS_raster *>(path, nullptr,
                                           [&] { return read_jpeg(path, true, x0, y0, x1, y1, &damaged); });
}

namespace {

// What the writer compresses: an 8-bit raster and how many components go out.
struct Source {
  const RAS_raster *r;
  int comps;
  const uint8_t *planes[3];
};

// Compresses src to fp; 0 after libjpeg's error has been reported. The row is had before
// libjpeg holds anything: running out of memory for it leaves nothing behind.
int compress(FILE *fp, const Source *src, int quality, const char *path) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  JSAMPLE *volatile row = static_cast<JSAMPLE *>(ras_detail::zeroed(size_t(src->r->width) * src->comps));
  cinfo.err = &err.pub;
  install(&err);
  if (setjmp(err.jump)) {
    fprintf(stderr, "RAS_write_jpeg ERROR: %s: %s\n", path, err.message);
    if (err.pub.msg_code == JERR_OUT_OF_MEMORY) util::memory_fault_told();
    jpeg_destroy_compress(&cinfo);
    free(row);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, fp);
  cinfo.image_width = JDIMENSION(src->r->width);
  cinfo.image_height = JDIMENSION(src->r->height);
  cinfo.input_components = src->comps;
  cinfo.in_color_space = src->comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, FALSE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = src->r->height - 1; y >= 0; y--) {
    int w = src->r->width, comps = src->comps;
    size_t at = size_t(y) * w;
    for (int c = 0; c < comps; c++) {
      const uint8_t *plane = src->planes[c];
      for (int x = 0; x < w; x++) row[x * comps + c] = plane ? plane[at + x] : 0;
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  free(row);
  return 1;
}

}  // namespace

namespace {

int write_jpeg(RAS_raster *ras, const char *path, float quality) {
  util::Replacement out;
  FILE *fp = nullptr;
  util::ScratchFaults scratch;
  if (out.open(path)) {
    // fclose closes this copy; the output keeps its own to put the file in place.
    int fd = dup(out.fd());
    fp = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!fp && fd >= 0) close(fd);
  }
  if (!fp) {
    const int err = ras_detail::failure();
    if (!ras_detail::interrupted(err) && !scratch.told()) {
      fprintf(stderr, "can't open %s%s\n", path, util::reason(err).c_str());
      if (err == ENOMEM) util::memory_fault_told();
    }
    return -1;
  }
  // Closed also when running out of memory cuts the write short.
  struct Stream {
    FILE *fp;
    ~Stream() {
      if (fp) fclose(fp);
    }
  } stream{fp};
  // 16-bit rasters go out through a narrowed copy; a raster without colour as grey.
  ras_detail::Raster narrow;
  const RAS_raster *r = ras;
  if (ras->bytes_per_sample == RAS_SAMPLES_16) {
    narrow.reset(RAS_copy(ras));
    r = RAS_to_8bit(narrow.get());
  }
  Source src = {r, 3, {r->plane8[RAS_CHAN_R], r->plane8[RAS_CHAN_G], r->plane8[RAS_CHAN_B]}};
  if (!r->plane8[RAS_CHAN_R] && r->plane8[RAS_CHAN_MATTE]) {
    src.comps = 1;
    src.planes[0] = r->plane8[RAS_CHAN_MATTE];
  }
  errno = 0;
  int err = compress(fp, &src, int(quality * 100), path) ? 0 : ras_detail::failure();
  errno = 0;
  if ((fflush(fp) != 0 || ferror(fp)) && !err) err = ras_detail::failure();
  stream.fp = nullptr;
  if (fclose(fp) != 0 && !err) err = ras_detail::failure();
  return ras_detail::finish_write(out, err, path);
}

}  // namespace

int RAS_write_jpeg(RAS_raster *ras, const char *path, float quality) {
  return ras_detail::guarded(path, -1, [&] { return write_jpeg(ras, path, quality); });
}
