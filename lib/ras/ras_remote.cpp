// Reading an image through the raster server of the machine that holds it.
//
// Request, 160 bytes: the absolute path in a 128-byte field, then x0, y0, x1, y1 as decimal
// text in 8-byte fields, each 0-terminated and 0-filled. Reply: a 740-byte raster header in
// the server's byte order (magic 0: no image), then one plane for each non-zero slot in the
// order 8-bit red, green, blue, matte, 16-bit red, green, blue, matte, chan_size samples each.
// The server is a peer like any other: nothing of its reply is trusted before it is checked.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ras.h"
#include "ras_internal.h"
#include "ras_remote.h"

namespace {

constexpr int kPathField = 128;
constexpr int kNumberField = 8;
constexpr uint32_t kSwappedMagic = 0xBEFA0000u;  // RAS_MAGIC's bytes reversed
constexpr int kPlanes = 4;  // red, green, blue, matte; the extra mattes never travel

int timeout_seconds = 30;
// The slowest pace the reply may keep on the whole: a server that sends a byte now and then,
// never silent for a whole timeout, is still stopped once its reply is this late.
int64_t min_bytes_per_second = 256 * 1024;
int server_port = 2160;

using Clock = std::chrono::steady_clock;

// When the whole reply must have arrived: twice the timeout, plus the time the planes the
// header announces take at the slowest pace allowed.
struct Deadline {
  Clock::time_point start, end;
  double seconds() const { return std::chrono::duration<double>(end - start).count(); }
};

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  ~Socket() { close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

void swap16(int16_t *v) { *v = int16_t(__builtin_bswap16(uint16_t(*v))); }
void swap32(int32_t *v) { *v = int32_t(__builtin_bswap32(uint32_t(*v))); }

// Moves n bytes through step, which sends or receives as much as it can. A step that moves
// nothing means the peer closed (errno 0); one that fails ends the transfer with its errno.
template <typename Step>
int transfer_all(void *data, int n, Step step) {
  char *p = static_cast<char *>(data);
  for (int left = n; left > 0;) {
    ssize_t moved = step(p, size_t(left));
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) {
      if (moved == 0) errno = 0;
      return -1;
    }
    p += moved;
    left -= int(moved);
  }
  return n;
}

// The text of the host token without its digit, when the path's first directory ends in 1-9.
bool host_token(const std::string &path, std::string *host) {
  size_t end = path.find('/', 1);
  std::string token = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  if (token.empty() || token.back() < '1' || token.back() > '9') return false;
  token.pop_back();
  *host = token;
  return true;
}

// One number field of the request; false when its text needs more than 7 characters.
bool put_number(char *field, int v) {
  return snprintf(field, kNumberField, "%d", v) < kNumberField;
}

// Receives n bytes before the deadline, each receive waiting at most the timeout: n, or -1
// with errno ETIMEDOUT (the deadline passed), EAGAIN (the server kept silent), 0 (it closed)
// or the receive's own.
int recv_by(int fd, void *data, int n, const Deadline &deadline) {
  return transfer_all(data, n, [&](char *p, size_t left) -> ssize_t {
    const auto now = Clock::now();
    if (now >= deadline.end) {
      errno = ETIMEDOUT;
      return -1;
    }
    const int64_t left_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.end - now).count() + 1;
    const int64_t wait_ms = std::min<int64_t>(left_ms, int64_t(timeout_seconds) * 1000);
    pollfd ready = {fd, POLLIN, 0};
    int got = poll(&ready, 1, int(wait_ms));
    if (got == 0) {
      errno = wait_ms < left_ms ? EAGAIN : ETIMEDOUT;
      return -1;
    }
    if (got < 0) return -1;
    ssize_t moved = recv(fd, p, left, MSG_DONTWAIT);
    // Reported ready but empty after all: wait again.
    if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) errno = EINTR;
    return moved;
  });
}

void report_broken(const char *what, const std::string &path, const Deadline *deadline = nullptr) {
  if (errno == ETIMEDOUT && deadline)
    fprintf(stderr,
            "RAS_read_remote ERROR: the %s from the server took longer than %.1f seconds for %s\n",
            what, deadline->seconds(), path.c_str());
  else if (errno == EAGAIN || errno == EWOULDBLOCK)
    fprintf(stderr, "RAS_read_remote ERROR: no %s from the server within %d seconds for %s\n",
            what, timeout_seconds, path.c_str());
  else if (errno == 0)
    fprintf(stderr, "RAS_read_remote ERROR: the server closed the connection during the %s for %s\n",
            what, path.c_str());
  else
    fprintf(stderr, "RAS_read_remote ERROR: %s for %s failed: %s\n", what, path.c_str(),
            strerror(errno));
}

// Texts arrive as fixed fields; the peer need not have ended them.
void terminate_texts(RAS_raster *r) {
  char *texts[] = {r->gamma,   r->red_pri,      r->green_pri, r->blue_pri, r->white_pt,
                   r->name,    r->desc,         r->program,   r->machine,  r->user,
                   r->date,    r->aspect_ratio, r->chan,      r->time,     r->filter};
  size_t sizes[] = {sizeof r->gamma,   sizeof r->red_pri,      sizeof r->green_pri,
                    sizeof r->blue_pri, sizeof r->white_pt,    sizeof r->name,
                    sizeof r->desc,    sizeof r->program,      sizeof r->machine,
                    sizeof r->user,    sizeof r->date,         sizeof r->aspect_ratio,
                    sizeof r->chan,    sizeof r->time,         sizeof r->filter};
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++) texts[i][sizes[i] - 1] = 0;
}

// Everything that sizes the planes must agree before a byte of them is allocated.
bool consistent(const RAS_raster *r, const bool present8[kPlanes],
                const bool present16[kPlanes]) {
  if (r->width < 1 || r->height < 1) return false;
  if (int64_t(r->chan_size) != int64_t(r->width) * r->height) return false;
  if (r->window_right - r->window_left + 1 != r->width) return false;
  if (r->window_top - r->window_bottom + 1 != r->height) return false;
  if (r->bytes_per_sample != RAS_SAMPLES_8 && r->bytes_per_sample != RAS_SAMPLES_16)
    return false;
  const bool *other = r->bytes_per_sample == RAS_SAMPLES_8 ? present16 : present8;
  for (int c = 0; c < kPlanes; c++)
    if (other[c]) return false;
  return true;
}

template <typename T>
bool receive_plane(int fd, RAS_raster *r, T **slot, const std::string &path,
                   const Deadline &deadline) {
  size_t bytes = size_t(r->chan_size) * sizeof(T);
  *slot = static_cast<T *>(malloc(bytes));
  if (!*slot) {
    fprintf(stderr, "RAS_read_remote ERROR: no memory for a plane of %s\n", path.c_str());
    return false;
  }
  if (recv_by(fd, *slot, int(bytes), deadline) < 0) {
    report_broken("planes", path, &deadline);
    return false;
  }
  return true;
}

RAS_raster *from_server(const std::string &path, const std::string &host, int x0, int y0,
                        int x1, int y1) {
  // A path or a number that does not fit its field would reach the server cut short and name
  // another image.
  char request[kPathField + 4 * kNumberField] = {};
  if (path.size() >= size_t(kPathField)) {
    fprintf(stderr, "RAS_read_remote ERROR: %s is longer than the %d characters a request holds\n",
            path.c_str(), kPathField - 1);
    return nullptr;
  }
  memcpy(request, path.data(), path.size());
  const int numbers[4] = {x0, y0, x1, y1};
  for (int i = 0; i < 4; i++)
    if (!put_number(request + kPathField + i * kNumberField, numbers[i])) {
      fprintf(stderr, "RAS_read_remote ERROR: rectangle %d %d %d %d of %s does not fit a request\n",
              x0, y0, x1, y1, path.c_str());
      return nullptr;
    }

  fprintf(stderr, "Checking host name %s\n", host.c_str());
  hostent *entry = gethostbyname(host.c_str());
  if (!entry) {
    herror("gethostbyname");
    exit(1);
  }
  sockaddr_in address = {};
  if (entry->h_addrtype != AF_INET || entry->h_length != int(sizeof address.sin_addr) ||
      !entry->h_addr_list[0]) {
    fprintf(stderr, "RAS_read_remote ERROR: %s has no IPv4 address\n", host.c_str());
    exit(1);
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    perror("socket");
    exit(1);
  }
  Socket sock(fd);
  // The send timeout bounds the connect too.
  timeval limit = {timeout_seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(server_port));
  memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
    perror("connect");
    exit(1);
  }

  if (ras_send_all(fd, request, kPathField) < 0) {
    report_broken("request", path);
    return nullptr;
  }
  for (int i = 0; i < 4; i++)
    if (ras_send_all(fd, request + kPathField + i * kNumberField, kNumberField) < 0) {
      report_broken("request", path);
      return nullptr;
    }

  auto *r = static_cast<RAS_raster *>(calloc(1, sizeof(RAS_raster)));
  if (!r) {
    fprintf(stderr, "RAS_read_remote ERROR: no memory for the raster of %s\n", path.c_str());
    return nullptr;
  }
  Deadline deadline;
  deadline.start = Clock::now();
  deadline.end = deadline.start + std::chrono::seconds(2 * int64_t(timeout_seconds));
  if (recv_by(fd, r, RAS_HEADER_SIZE, deadline) < 0) {
    report_broken("reply", path, &deadline);
    free(r);
    return nullptr;
  }
  uint32_t magic = uint32_t(r->magic);
  if (magic == 0) {
    free(r);
    return nullptr;
  }
  bool swapped = magic == kSwappedMagic;
  if (swapped) {
    ras_swap_header(r);
  } else if (magic != RAS_MAGIC) {
    fprintf(stderr, "RAS_read_remote ERROR: the reply for %s is no raster (magic 0x%08X)\n",
            path.c_str(), magic);
    free(r);
    return nullptr;
  }
  // The slots say which planes follow; as addresses they mean nothing here.
  bool present8[kPlanes], present16[kPlanes];
  for (int c = 0; c < kPlanes; c++) {
    present8[c] = r->plane8_slot[c] != 0;
    present16[c] = r->plane16_slot[c] != 0;
  }
  memset(r->plane8_slot, 0, sizeof r->plane8_slot);
  memset(r->plane16_slot, 0, sizeof r->plane16_slot);
  terminate_texts(r);
  if (!consistent(r, present8, present16)) {
    fprintf(stderr,
            "RAS_read_remote ERROR: the raster the server sent for %s does not add up "
            "(window %d %d %d %d, %d x %d, %d samples of %d bytes)\n",
            path.c_str(), r->window_left, r->window_bottom, r->window_right, r->window_top,
            r->width, r->height, r->chan_size, r->bytes_per_sample);
    free(r);
    return nullptr;
  }
  int64_t plane_bytes = 0;
  for (int c = 0; c < kPlanes; c++) {
    if (present8[c]) plane_bytes += r->chan_size;
    if (present16[c]) plane_bytes += 2 * int64_t(r->chan_size);
  }
  deadline.end += std::chrono::milliseconds(plane_bytes * 1000 / min_bytes_per_second);
  for (int c = 0; c < kPlanes; c++)
    if (present8[c] && !receive_plane(fd, r, &r->plane8[c], path, deadline)) {
      RAS_free(r);
      return nullptr;
    }
  for (int c = 0; c < kPlanes; c++) {
    if (!present16[c]) continue;
    if (!receive_plane(fd, r, &r->plane16[c], path, deadline)) {
      RAS_free(r);
      return nullptr;
    }
    if (swapped) ras_swap_samples16(r->chan_size, r->plane16[c]);
  }
  return r;
}

}  // namespace

int ras_send_all(int socket, const void *data, int n) {
  // A peer that has gone must not end the program with SIGPIPE.
  return transfer_all(const_cast<void *>(data), n, [socket](char *p, size_t left) {
    return send(socket, p, left, MSG_NOSIGNAL);
  });
}

int ras_recv_all(int socket, void *data, int n) {
  return transfer_all(data, n,
                      [socket](char *p, size_t left) { return recv(socket, p, left, 0); });
}

void ras_swap_header(RAS_raster *r) {
  int16_t *shorts[] = {&r->window_left,
                       &r->window_right,
                       &r->window_bottom,
                       &r->window_top,
                       &r->active_window_left,
                       &r->active_window_right,
                       &r->active_window_bottom,
                       &r->active_window_top,
                       &r->frame,
                       &r->storage_type,
                       &r->num_chan,
                       &r->num_matte,
                       &r->num_aux,
                       &r->revision,
                       &r->field,
                       &r->chan_bits,
                       &r->matte_type,
                       &r->matte_bits,
                       &r->aux_type,
                       &r->aux_bits,
                       &r->width,
                       &r->height};
  int32_t *longs[] = {&r->job_num,   &r->bytes_per_sample, &r->spare,
                      &r->chan_size, &r->magic,            &r->next};
  for (int16_t *v : shorts) swap16(v);
  for (int32_t *v : longs) swap32(v);
}

void ras_swap_samples16(int count, uint16_t *samples) {
  for (int i = 0; i < count; i++) samples[i] = __builtin_bswap16(samples[i]);
}

void ras_remote_set_timeout(int seconds) { timeout_seconds = seconds > 0 ? seconds : 1; }

void ras_remote_set_min_rate(int bytes_per_second) {
  min_bytes_per_second = bytes_per_second > 0 ? bytes_per_second : 256 * 1024;
}

void ras_remote_set_port(int port) { server_port = port > 0 && port < 65536 ? port : 2160; }

RAS_raster *RAS_read_remote(const char *path) {
  return RAS_read_remote_subviewport(path, 0, 0, -1, -1);
}

namespace {

RAS_raster *read_remote(const char *path, int x0, int y0, int x1, int y1) {
  if (!path || !*path) {
    fprintf(stderr, "RAS_read_remote ERROR: no path\n");
    return nullptr;
  }
  std::string absolute = path;
  if (path[0] != '/') {
    char cwd[512];
    if (!getcwd(cwd, sizeof cwd)) {
      fprintf(stderr, "RAS_read_remote ERROR: cannot take the current directory for %s\n", path);
      return nullptr;
    }
    absolute = std::string(cwd) + "/" + path;
  }
  char local[129] = {};
  if (gethostname(local, 128) != 0) local[0] = 0;
  std::string host;
  // Without a trailing digit, or on the machine itself, the host directory is part of an
  // ordinary path.
  if (!host_token(absolute, &host) || host == local) return RAS_read(absolute.c_str());
  return from_server(absolute, host, x0, y0, x1, y1);
}

}  // namespace

RAS_raster *RAS_read_remote_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&] { return read_remote(path, x0, y0, x1, y1); });
}
