// What the remote read's tests share: a loopback port of the test's own and the reply a raster
// server in this machine's byte order gives.
#ifndef RAS_TESTS_RAS_REMOTE_TEST_UTIL_H
#define RAS_TESTS_RAS_REMOTE_TEST_UTIL_H

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "ras_remote.h"
#include "ras_test_util.h"

namespace ras_test {

// A socket bound to a loopback port the system picks, which the remote read is then pointed
// at; it refuses connections until it listens.
inline int bound_socket() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0) {
    ADD_FAILURE() << "cannot bind a loopback port: " << strerror(errno);
    return fd;
  }
  ras_remote_set_port(ntohs(a.sin_port));
  return fd;
}

inline Bytes header_bytes(const RAS_raster &h) {
  Bytes b(RAS_HEADER_SIZE);
  memcpy(b.data(), &h, RAS_HEADER_SIZE);
  return b;
}

template <typename T>
inline void append_plane(Bytes &b, const T *plane, int n) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(plane);
  b.insert(b.end(), p, p + size_t(n) * sizeof(T));
}

// The reply a server in our byte order gives for a raster: its header with slots marking the
// planes it has, then those planes.
inline Bytes reply_for(const RAS_raster *r) {
  RAS_raster h = *r;
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    h.plane8_slot[c] = r->plane8[c] ? 0x10000u + c : 0;
    h.plane16_slot[c] = r->plane16[c] ? 0x20000u + c : 0;
  }
  Bytes b = header_bytes(h);
  for (int c = 0; c < 4; c++)
    if (r->plane8[c]) append_plane(b, r->plane8[c], r->chan_size);
  for (int c = 0; c < 4; c++)
    if (r->plane16[c]) append_plane(b, r->plane16[c], r->chan_size);
  return b;
}

}  // namespace ras_test

#endif
