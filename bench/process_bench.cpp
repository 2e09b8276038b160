// Whole processes, as users start them, timed side by side with a peer doing the same job:
// reading a 40 MB multipath file (peer: cat to /dev/null), an identity quilmet run on it (peer:
// cp), a run-length SGI frame read by a program (peer: ImageMagick's convert to null:, when
// /usr/bin/convert is there), and reading a mesh of about a million triangles without topology (peer: assimp, when
// its headers are installed; time and peak memory). Ours and the peer alternate within one
// run, each is taken at its fastest of several, and one row per operation gives the ratio.
//
//   process_bench                 the table
//   process_bench --mp-read F     what the MP_read row runs: MP_read F, then exit
//   process_bench --obj-read F    OBJ_read F without topology, then exit
//   process_bench --ras-read F    RAS_read F, then exit
//   process_bench --assimp F      the peer's ReadFile F, then exit
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mp.h"
#include "obj.h"
#include "ras.h"
#include "util.h"

#ifdef VFX_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

std::string self_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/'));
}

struct Run {
  double seconds;
  long rss_kib;
};

// One whole process, its output to /dev/null: wall time and peak resident memory.
Run run(const std::vector<std::string> &argv) {
  timeval t0, t1;
  gettimeofday(&t0, nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    FILE *null = freopen("/dev/null", "w", stdout);
    (void)null;
    std::vector<char *> a;
    for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  gettimeofday(&t1, nullptr);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "process_bench: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return {double(t1.tv_sec - t0.tv_sec) + 1e-6 * double(t1.tv_usec - t0.tv_usec), use.ru_maxrss};
}

// Ours and the peer alternately, `rounds` times each; the fastest of each.
void row(const char *what, const std::vector<std::string> &ours, const std::vector<std::string> &peer,
         const char *peer_name, int rounds, bool memory) {
  Run best_ours{1e9, 0}, best_peer{1e9, 0};
  for (int i = 0; i < rounds; i++) {
    Run a = run(ours), b = run(peer);
    if (a.seconds < best_ours.seconds) best_ours = a;
    if (b.seconds < best_peer.seconds) best_peer = b;
  }
  std::printf("%-44s %9.1f ms %9.1f ms  %-22s %5.2fx\n", what, 1e3 * best_ours.seconds,
              1e3 * best_peer.seconds, peer_name, best_ours.seconds / best_peer.seconds);
  if (memory)
    std::printf("%-44s %8.0f MiB %8.0f MiB  %-22s %5.2fx\n", "  peak memory", best_ours.rss_kib / 1024.0,
                best_peer.rss_kib / 1024.0, peer_name, double(best_ours.rss_kib) / double(best_peer.rss_kib));
  std::fflush(stdout);
}

// 2,000 paths x 500 points x 8 tracks: about 40 MB.
void make_mp(const std::string &name) {
  MP_head *h = MP_create();
  const char *tracks[] = {"t", "x", "y", "error", "valid", "x+", "y+", "z"};
  MP_path **tail = &h->paths;
  for (int p = 0; p < 2000; p++) {
    std::string pname = "point" + std::to_string(p);
    MP_path *path = MP_path_create(pname.c_str(), 0, nullptr, 8, tracks);
    MP_append_points(path, 500);
    for (int i = 0; i < 500; i++)
      for (int c = 0; c < 8; c++) path->points[i].values[c] = float(i) * 0.25f + float(c) + float(p);
    *tail = path;
    tail = &path->next;
  }
  MP_write(h, name.c_str());
  MP_destroy(h);
}

// A 709 x 709 grid of vertices, two triangles per cell: about a million triangles.
void make_obj(const std::string &name) {
  FILE *f = std::fopen(name.c_str(), "w");
  if (!f) std::exit(1);
  const int n = 709;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      std::fprintf(f, "v %f %f %f\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 13) % 17));
  for (int y = 0; y + 1 < n; y++)
    for (int x = 0; x + 1 < n; x++) {
      int a = y * n + x + 1, b = a + 1, c = a + n, d = c + 1;
      std::fprintf(f, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
    }
  std::fclose(f);
}

// A 2048 x 1556 film-like frame with grain, written as a run-length SGI file.
void make_sgi(const std::string &name) {
  RAS_raster *r = RAS_create(0, 0, 2047, 1555, 3, 0);
  uint32_t seed = 1;
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < r->chan_size; i++) {
      seed = seed * 1664525u + 1013904223u;
      int y = i / 2048, x = i % 2048;
      bool bar = y < 190 || y >= 1556 - 190;
      r->plane8[c][i] = bar ? 0 : uint8_t((x * (3 + c) / 7 + y / 3 + int(seed >> 28)) >> 4);
    }
  RAS_write_sgi(r, name.c_str());
  RAS_free(r);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--mp-read") == 0) {
    util::tune_allocator();
    MP_head *h = MP_read(argv[2]);
    return h ? 0 : 1;  // the process ends here, as a program that read and went on would
  }
  if (argc == 3 && std::strcmp(argv[1], "--obj-read") == 0) {
    util::tune_allocator();
    OBJ_mesh *m = OBJ_read(argv[2], 0);
    return m ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--ras-read") == 0) {
    util::tune_allocator();
    RAS_raster *r = RAS_read(argv[2]);
    return r ? 0 : 1;
  }
#ifdef VFX_BENCH_ASSIMP
  if (argc == 3 && std::strcmp(argv[1], "--assimp") == 0) {
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(argv[2], 0);
    return scene ? 0 : 1;
  }
#endif
  std::string dir = self_dir(), quilmet = dir + "/../bin/quilmet", me = dir + "/process_bench";
  char tmpl[] = "/tmp/process_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string tmp = tmpl, mp = tmp + "/in.mp", obj = tmp + "/grid.obj", sgi = tmp + "/frame.rgb";
  make_mp(mp);
  make_obj(obj);
  make_sgi(sgi);
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  row("MP_read 40 MB multipath, whole process", {me, "--mp-read", mp},
      {"sh", "-c", "cat \"$0\" > /dev/null", mp}, "cat > /dev/null", rounds, false);
  row("quilmet in out -all -tx 0 on it", {quilmet, mp, tmp + "/out.mp", "-all", "-tx", "0"},
      {"cp", mp, tmp + "/copy.mp"}, "cp", rounds, false);
  if (access("/usr/bin/convert", X_OK) == 0)
    row("RAS_read SGI run-length 8-bit, whole process", {me, "--ras-read", sgi},
        {"/usr/bin/convert", sgi, "null:"}, "convert FILE null:", rounds, false);
  else
    std::printf("%-44s (ImageMagick not installed: no peer row)\n", "RAS_read SGI, whole process");
#ifdef VFX_BENCH_ASSIMP
  row("OBJ_read 1M triangles, no topology", {me, "--obj-read", obj}, {me, "--assimp", obj},
      "assimp ReadFile", rounds, true);
#else
  std::printf("%-44s (assimp not installed: no peer row)\n", "OBJ_read 1M triangles, no topology");
#endif
  std::string clean = "rm -rf " + tmp;
  return std::system(clean.c_str());
}
