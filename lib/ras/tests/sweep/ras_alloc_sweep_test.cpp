// Every reader and writer of the raster library with its k-th allocation failed, for every k
// until the call makes no k-th, once alone and then from the k-th on: each k gives one line and
// no result (null, or -1), or, where the library could do without the block, the very result
// of a call that lacked nothing. Never a crash, never a temporary left, and, in the sanitizer
// tree, never a leak (LeakSanitizer looks after every sweep).
//
// The allocations are those of the library's own code and of what it inlines of the C++
// library (vectors, strings, new): this binary is linked with --wrap for malloc, calloc,
// realloc, strdup and operator new (lib/ras/CMakeLists.txt). libtiff's and libjpeg's own
// blocks are theirs and are not failed here, nor the C library's (the resolver's, for the
// remote read).
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <atomic>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define RAS_SWEEP_LEAK_CHECK 1
#endif
#endif

#include "../ras_formats_test_util.h"
#include "../ras_remote_test_util.h"

namespace {

// The k-th allocation of the calls made under_sweep fails; with `from_k`, every one after it
// too. Per thread, so that nothing else of the process is touched.
thread_local bool armed = false;
thread_local long fail_at = 0;
thread_local bool from_k = false;
thread_local long counted = 0;

bool failing() {
  if (!armed || fail_at <= 0) return false;
  ++counted;
  return counted == fail_at || (from_k && counted > fail_at);
}

}  // namespace

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t n);
char *__real_strdup(const char *s);
void *__real__Znwm(size_t n);
void *__real__Znam(size_t n);
void *__real__ZnwmRKSt9nothrow_t(size_t n, const std::nothrow_t &);
void *__real__ZnamRKSt9nothrow_t(size_t n, const std::nothrow_t &);
void *__real__ZnwmSt11align_val_t(size_t n, std::align_val_t a);
void *__real__ZnamSt11align_val_t(size_t n, std::align_val_t a);

void *__wrap_malloc(size_t n) { return failing() ? nullptr : __real_malloc(n); }
void *__wrap_calloc(size_t n, size_t size) { return failing() ? nullptr : __real_calloc(n, size); }
void *__wrap_realloc(void *p, size_t n) { return failing() ? nullptr : __real_realloc(p, n); }
char *__wrap_strdup(const char *s) { return failing() ? nullptr : __real_strdup(s); }
void *__wrap__Znwm(size_t n) {
  if (failing()) throw std::bad_alloc();
  return __real__Znwm(n);
}
void *__wrap__Znam(size_t n) {
  if (failing()) throw std::bad_alloc();
  return __real__Znam(n);
}
void *__wrap__ZnwmRKSt9nothrow_t(size_t n, const std::nothrow_t &t) {
  return failing() ? nullptr : __real__ZnwmRKSt9nothrow_t(n, t);
}
void *__wrap__ZnamRKSt9nothrow_t(size_t n, const std::nothrow_t &t) {
  return failing() ? nullptr : __real__ZnamRKSt9nothrow_t(n, t);
}
void *__wrap__ZnwmSt11align_val_t(size_t n, std::align_val_t a) {
  if (failing()) throw std::bad_alloc();
  return __real__ZnwmSt11align_val_t(n, a);
}
void *__wrap__ZnamSt11align_val_t(size_t n, std::align_val_t a) {
  if (failing()) throw std::bad_alloc();
  return __real__ZnamSt11align_val_t(n, a);
}
}

namespace {

using namespace ras_test;

// The library call of a case, with the sweep's failures armed around it alone.
template <class F>
auto under_sweep(F &&call) {
  counted = 0;
  armed = true;
  auto result = call();
  armed = false;
  return result;
}

// A raster's window, sample size and planes, to compare two reads.
std::string summary(const RAS_raster *r) {
  std::ostringstream s;
  s << r->window_left << ' ' << r->window_bottom << ' ' << r->window_right << ' ' << r->window_top << ' '
    << r->bytes_per_sample << ' ' << r->num_chan << ' ' << r->num_matte << '\n';
  for (int c = 0; c < RAS_NUM_CHAN; c++)
    for (int v : samples(r, c)) s << v << ' ';
  return s.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of `err` that `usual` does not hold (each of its lines taken once).
size_t new_lines(const std::string &err, const std::string &usual) {
  std::vector<std::string> left = lines_of(err);
  for (const std::string &line : lines_of(usual))
    for (auto it = left.begin(); it != left.end(); ++it)
      if (*it == line) {
        left.erase(it);
        break;
      }
  return left.size();
}

class AllocationSweep : public Scratch {
 protected:
  // A call of the library: true with *result its outcome, or false when it failed.
  using Call = std::function<bool(std::string *result)>;

  // The hidden files of the scratch directory: temporaries of a write.
  std::vector<std::string> hidden() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir().c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] == '.' && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  void sweep(const std::string &what, const Call &call) {
    SCOPED_TRACE(what);
    std::string want, got;
    bool ok = false;
    // The call as it goes with all the memory it asks for; also what makes the library's
    // tables, which stay, before any k.
    fail_at = 0;
    const std::string usual = stderr_of([&] { ok = call(&want); });
    ASSERT_TRUE(ok) << usual;
    long calls = 0;
    for (bool persistent : {false, true}) {
      for (long k = 1;; k++) {
        fail_at = k;
        from_k = persistent;
        got.clear();
        const std::string err = stderr_of([&] { ok = call(&got); });
        const bool reached = counted >= k;
        fail_at = 0;
        calls++;
        SCOPED_TRACE(std::string(persistent ? "from" : "only") + " allocation " + std::to_string(k));
        for (const std::string &name : hidden()) {
          ADD_FAILURE() << "a temporary was left: " << name;
          unlink(path(name).c_str());
        }
        if (ok) {
          EXPECT_EQ(got, want) << "a result other than the one of a call that lacked nothing";
          EXPECT_EQ(err, usual);
        } else {
          EXPECT_EQ(new_lines(err, usual), 1u) << err;
        }
        if (!reached || k > 100000) break;
      }
    }
    EXPECT_GT(calls, 2);
#ifdef RAS_SWEEP_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << what << " leaked (LeakSanitizer's report above)";
#endif
  }

  // A reader of the file at path: the whole image and a region of it, through RAS_read or a
  // format's own entry points.
  void sweep_reads(const std::string &what, const std::string &path, bool region = true,
                   RAS_raster *(*whole)(const char *) = RAS_read,
                   RAS_raster *(*part)(const char *, int, int, int, int) = RAS_read_subviewport) {
    sweep(what + ", whole", [path, whole](std::string *result) {
      RAS_raster *r = under_sweep([&] { return whole(path.c_str()); });
      if (!r) return false;
      *result = summary(r);
      RAS_free(r);
      return true;
    });
    if (!region) return;
    sweep(what + ", region", [path, part](std::string *result) {
      RAS_raster *r = under_sweep([&] { return part(path.c_str(), 1, 1, 5, 4); });
      if (!r) return false;
      *result = summary(r);
      RAS_free(r);
      return true;
    });
  }

  // A writer of r to `name`, by the name or by the writer given.
  void sweep_write(const std::string &what, const RAS_raster *r, const std::string &name,
                   int (*writer)(RAS_raster *, const char *) = RAS_write) {
    const std::string out = path(name);
    sweep(what, [&](std::string *result) {
      const int status = under_sweep([&] { return writer(const_cast<RAS_raster *>(r), out.c_str()); });
      if (status != 0) {
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "a write that failed left its file";
        unlink(out.c_str());
        return false;
      }
      *result = testkit::read_text(out);
      unlink(out.c_str());
      return true;
    });
  }
};

int write_jpeg(RAS_raster *r, const char *path) { return RAS_write_jpeg(r, path, 0.9f); }

TEST_F(AllocationSweep, Writers) {
  Raster rgb = pattern(false, 2, 3, 10, 9, 1, 1), wide = pattern(true, 0, 0, 8, 6, 1, 1);
  Raster grey = pattern(false, 0, 0, 8, 6, 0, 1);
  sweep_write("SGI", rgb.get(), "a.rgb");
  sweep_write("SGI 16-bit", wide.get(), "a.rgb");
  sweep_write("SGI made 16-bit", rgb.get(), "a.rgb16");
  sweep_write("SGI verbatim", wide.get(), "a.sgi", RAS_write_sgi_verbatim);
  sweep_write("Cineon", rgb.get(), "a.cin");
  sweep_write("Cineon with a matte", grey.get(), "a.cin");
  sweep_write("TIFF", rgb.get(), "a.tif");
  sweep_write("TIFF 16-bit", wide.get(), "a.tif");
  sweep_write("JPEG", wide.get(), "a.jpg", write_jpeg);
  sweep_write("Targa", rgb.get(), "a.tga");
  sweep_write("Targa run-length", rgb.get(), "a.tga", RAS_write_targa_rle);
}

TEST_F(AllocationSweep, Readers) {
  Raster rgb = pattern(false, 0, 0, 8, 6, 1, 1), wide = pattern(true, 0, 0, 8, 6, 1, 0);
  ASSERT_EQ(RAS_write(rgb.get(), path("a.rgb").c_str()), 0);
  ASSERT_EQ(RAS_write_sgi_verbatim(wide.get(), path("b.rgb").c_str()), 0);
  ASSERT_EQ(RAS_write(wide.get(), path("a.cin").c_str()), 0);  // without a matte, for its region
  ASSERT_EQ(RAS_write(rgb.get(), path("a.tif").c_str()), 0);
  ASSERT_EQ(RAS_write(wide.get(), path("a.jpg").c_str()), 0);
  ASSERT_EQ(RAS_write(rgb.get(), path("a.tga").c_str()), 0);
  ASSERT_EQ(RAS_write_targa_rle(rgb.get(), path("b.tga").c_str()), 0);
  RAS_raster h = rla_header(0, 0, 6, 4, 3, 1);
  std::vector<std::vector<Bytes>> rows;
  for (int y = 0; y < 5; y++)
    rows.push_back({rla_literal(ramp(7, 10 * y)), rla_literal(ramp(7, 10 * y + 90)), {0x06, uint8_t(200 + y)},
                    {0x06, 0x11}});
  write("a.rla", rla_file(h, rows));
  write("a.als", alias_file(7, 5, 0, 0, {10, 20, 30, 7, 40, 50, 60, 7, 1, 2, 3, 7, 70, 80, 90, 7, 9, 9, 9, 7}));

  const struct {
    const char *what;
    std::string file;
  } files[] = {{"SGI run-length", path("a.rgb")},
               {"SGI verbatim 16-bit", path("b.rgb")},
               {"RLA", path("a.rla")},
               {"Cineon", path("a.cin")},
               {"TIFF", path("a.tif")},
               {"TIFF 16-bit with a matte", fixture("tiff_rgba16.tif")},
               {"TIFF tiled", fixture("tiff_tiled8.tif")},
               {"JPEG", path("a.jpg")},
               {"Targa", path("a.tga")},
               {"Targa run-length", path("b.tga")},
               {"BMP", fixture("bmp24_pil.bmp")},
               {"BMP with a palette", fixture("bmp8_pil.bmp")}};
  for (const auto &f : files) sweep_reads(f.what, f.file);
  sweep_reads("Alias", path("a.als"), false);  // whole reads only
  sweep_reads("JPEG by its own reader", path("a.jpg"), true, RAS_read_jpeg, RAS_read_jpeg_subviewport);
  for (const char *name : {"a.rgb", "a.rla", "a.als"}) {
    const std::string p = path(name);
    sweep(std::string("the window of ") + name, [p](std::string *result) {
      MX_box_i box;
      if (under_sweep([&] { return RAS_read_window(p.c_str(), &box); }) != 1) return false;
      *result = std::to_string(box.x0) + " " + std::to_string(box.y0) + " " + std::to_string(box.x1) + " " +
                std::to_string(box.y1);
      return true;
    });
  }
}

// A raster server on a loopback port of its own that answers every connection with one reply,
// however early the read gives up, until it is destroyed.
class LoopServer {
 public:
  explicit LoopServer(Bytes reply) : reply_(std::move(reply)), listener_(bound_socket()) {
    if (listen(listener_, 4) != 0) {
      ADD_FAILURE() << "cannot listen: " << strerror(errno);
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
    ras_remote_set_port(2160);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p = {listener_, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      char request[160];
      size_t got = 0;
      for (ssize_t n; got < sizeof request && (n = recv(fd, request + got, sizeof request - got, 0)) > 0;)
        got += size_t(n);
      for (size_t sent = 0, n; got == sizeof request && sent < reply_.size(); sent += n) {
        const ssize_t s = send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (s <= 0) break;
        n = size_t(s);
      }
      close(fd);
    }
  }

  Bytes reply_;
  int listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(AllocationSweep, RemoteRead) {
  ras_remote_set_timeout(30);
  Raster sent = pattern(false, 10, 20, 17, 24, 3, 1);
  LoopServer server(reply_for(sent.get()));
  // "127.0.0.11" is the loopback host, 127.0.0.1, with the digit 1.
  for (bool region : {false, true})
    sweep(region ? "remote region" : "remote whole", [region](std::string *result) {
      const char *path = "/127.0.0.11/shots/a.rgb";
      RAS_raster *r = under_sweep(
          [&] { return region ? RAS_read_remote_subviewport(path, 11, 21, 15, 23) : RAS_read_remote(path); });
      if (!r) return false;
      *result = summary(r);
      RAS_free(r);
      return true;
    });
}

}  // namespace
