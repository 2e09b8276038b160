// The table of image formats: how each is recognised, what reads it whole, by region and for
// its window, what writes it and for which output names.
#include <algorithm>
#include <cstring>

#include "ras_format.h"

namespace {

// Region reads also take the magic in the other byte order.
bool sgi_signature(const ras_probe &p) {
  const uint8_t *b = p.head;
  return (b[0] == 0x01 && b[1] == 0xDA) ||
         (p.walk == RAS_WALK_REGION && b[0] == 0xDA && b[1] == 0x01);
}

bool cineon_signature(const ras_probe &p) {
  const uint8_t *b = p.head;
  return b[0] == 0x80 && b[1] == 0x2A && b[2] == 0x5F && b[3] == 0xD7;
}

bool bmp_signature(const ras_probe &p) { return p.head[0] == 'B' && p.head[1] == 'M'; }

bool tiff_signature(const ras_probe &p) {
  const uint8_t *b = p.head;
  return (b[2] == 0x2A && b[3] == 0x00) || (b[2] == 0x00 && b[3] == 0x2A);
}

bool jpeg_signature(const ras_probe &p) {
  const uint8_t *b = p.head;
  return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && (b[3] == 0xE0 || b[3] == 0xE1);
}

// Targa files carry no signature; the Targa reader's own test of the header decides.
bool targa_probe(const ras_probe &p) { return RAS_is_targa(p.path) != 0; }

// Alias files are known by name alone: exactly ".als" after the last '.'.
bool alias_name(const ras_probe &p) {
  const char *dot = strrchr(p.path, '.');
  return dot && strcmp(dot, ".als") == 0;
}

// The first four host-order int16 values of an Alias file: width, height, x and y offset.
int alias_window(const ras_probe &p, MX_box_i *out) {
  int16_t head[4];
  memcpy(head, p.head, sizeof head);
  out->x0 = head[2];
  out->y0 = head[3];
  out->x1 = head[2] + head[0] - 1;
  out->y1 = head[3] + head[1] - 1;
  return 1;
}

int write_jpeg(RAS_raster *ras, const char *path) { return RAS_write_jpeg(ras, path, 0.98f); }

}  // namespace

// name, ranks (read, region, window), recognise, read, read_region, names_itself,
// read_notice, window, write, extensions, writes_any_name
const ras_format ras_formats[] = {
    {"Alias", 1, 0, 1, alias_name, ras_read_alias_checked, nullptr, true, nullptr, alias_window,
     nullptr, {}, false},
    {"RLA", 2, 1, 3, ras_rla_recognise, ras_read_rla, ras_read_rla_subviewport, false, nullptr,
     ras_rla_window, nullptr, {}, false},
    {"SGI", 3, 2, 2, sgi_signature, ras_read_sgi_file, ras_read_sgi_subviewport_checked, false,
     nullptr, ras_sgi_window, ras_write_sgi_named, {".rgb16", ".rgb8"}, true},
    {"Cineon", 4, 3, 0, cineon_signature, ras_read_cineon_checked,
     ras_read_cineon_subviewport_checked, false,
     nullptr, nullptr, RAS_write_cineon, {".cineon", ".cin"}, false},
    // TIFF goes before BMP in region reads, so a "BM" file whose bytes 2 and 3 look like
    // TIFF's reads as BMP whole and as TIFF by region.
    {"BMP", 5, 5, 0, bmp_signature, ras_read_bmp_checked, ras_read_bmp_subviewport_checked, false,
     "Reading BMP file\n", nullptr, nullptr, {}, false},
    {"TIFF", 6, 4, 0, tiff_signature, ras_read_tiff_checked, ras_read_tiff_subviewport_checked,
     false, nullptr, nullptr, RAS_write_tiff, {".tif", ".tiff"}, false},
    {"JPEG", 7, 6, 0, jpeg_signature, ras_read_jpeg_checked, ras_read_jpeg_subviewport_checked,
     false, nullptr, nullptr, write_jpeg, {".jpg"}, false},
    {"Targa", 8, 7, 0, targa_probe, ras_read_targa_checked, ras_read_targa_subviewport_checked,
     false, nullptr, nullptr, RAS_write_targa, {".tga"}, false},
};

const int ras_format_count = int(sizeof ras_formats / sizeof ras_formats[0]);

namespace {

int rank_in(const ras_format &f, ras_walk walk) {
  return walk == RAS_WALK_READ ? f.read_rank : walk == RAS_WALK_REGION ? f.region_rank
                                                                        : f.window_rank;
}

}  // namespace

const ras_format *ras_format_of(const ras_probe &probe) {
  const ras_format *order[sizeof ras_formats / sizeof ras_formats[0]];
  int n = 0;
  for (const ras_format &f : ras_formats)
    if (rank_in(f, probe.walk) > 0) order[n++] = &f;
  std::stable_sort(order, order + n, [&](const ras_format *a, const ras_format *b) {
    return rank_in(*a, probe.walk) < rank_in(*b, probe.walk);
  });
  // Recognition stops at the first format that takes the file: a probe may open the file.
  for (int i = 0; i < n; i++)
    if (order[i]->recognise(probe)) return order[i];
  return nullptr;
}

const ras_format *ras_format_for_output(const char *path) {
  const char *dot = strrchr(path, '.');
  const ras_format *fallback = nullptr;
  for (const ras_format &f : ras_formats) {
    if (!f.write) continue;
    if (f.writes_any_name) fallback = &f;
    for (const char *ext : f.extensions)
      if (dot && ext && strcmp(dot, ext) == 0) return &f;
  }
  return fallback;
}
