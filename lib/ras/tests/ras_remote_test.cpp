// The remote raster read against a small raster server of the tests' own on the loopback
// address: requests, both byte orders, 8 and 16 bits, "no image", hostile replies, and the
// paths that stay local. The server listens on a port the system picks and the read is
// pointed at it, so that no other test, of this checkout or another, meets it on the fixed
// port 2160; the host that cannot be reached fails in the resolver without asking the network.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ras_remote.h"
#include "ras_remote_test_util.h"
#include "ras_test_util.h"

namespace {

using ras_test::Bytes;
using ras_test::Raster;
using ras_test::bound_socket;
using ras_test::header_bytes;
using ras_test::reply_for;

// A path on the loopback host: the token "127.0.0.11" is 127.0.0.1 with the digit 1.
const std::string kRemote = "/127.0.0.11/shots/a.rgb";

// Answers one connection on a loopback port of its own with a scripted reply, keeps what was
// asked, and can hold the connection open without a word before closing it, or send the reply
// from byte trickle_from on one byte at a time, trickle_ms apart.
class Server {
 public:
  explicit Server(Bytes reply, int silent_ms = 0, size_t trickle_from = SIZE_MAX, int trickle_ms = 0)
      : reply_(std::move(reply)), trickle_from_(trickle_from), trickle_ms_(trickle_ms) {
    listener_ = bound_socket();
    if (listen(listener_, 1) != 0) {
      ADD_FAILURE() << "cannot listen: " << strerror(errno);
      return;
    }
    thread_ = std::thread([this, silent_ms] { serve(silent_ms); });
  }
  ~Server() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  const Bytes &request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void serve(int silent_ms) {
    pollfd p = {listener_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return;
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    request_.resize(160);
    size_t got = 0;
    while (got < request_.size()) {
      ssize_t n = recv(fd, request_.data() + got, request_.size() - got, 0);
      if (n <= 0) break;
      got += size_t(n);
    }
    request_.resize(got);
    for (size_t sent = 0; sent < reply_.size();) {
      const bool trickle = sent >= trickle_from_;
      if (trickle) std::this_thread::sleep_for(std::chrono::milliseconds(trickle_ms_));
      const size_t upto = trickle ? sent + 1 : std::min(reply_.size(), trickle_from_);
      ssize_t n = send(fd, reply_.data() + sent, upto - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
    if (silent_ms) std::this_thread::sleep_for(std::chrono::milliseconds(silent_ms));
    close(fd);
  }

  Bytes reply_, request_;
  size_t trickle_from_;
  int trickle_ms_;
  int listener_ = -1;
  std::thread thread_;
};

// Reverses, in place, the integer header fields at the offsets of the wire format.
void to_other_order(Bytes &b) {
  const size_t shorts[] = {0,   2,   4,   6,   8,   10,  12,  14,  16,  18,  20,
                           22,  24,  26,  612, 658, 660, 662, 664, 666, 724, 726};
  const size_t longs[] = {140, 692, 696, 728, 732, 736};
  for (size_t at : shorts) std::swap(b[at], b[at + 1]);
  for (size_t at : longs) {
    std::swap(b[at], b[at + 3]);
    std::swap(b[at + 1], b[at + 2]);
  }
}

std::string field(const Bytes &request, size_t at, size_t size) {
  std::string s(reinterpret_cast<const char *>(request.data()) + at, size);
  return s.substr(0, s.find('\0'));
}

class RemoteRead : public ras_test::Scratch {
 protected:
  void SetUp() override {
    ras_test::Scratch::SetUp();
    ras_remote_set_timeout(30);
  }
  void TearDown() override {
    ras_remote_set_port(2160);
    ras_remote_set_min_rate(0);
    ras_test::Scratch::TearDown();
  }
};

TEST_F(RemoteRead, AsksForThePathAndRectangleAndReadsEightBitPlanes) {
  Raster sent = ras_test::pattern(false, 10, 20, 17, 24, 3, 1);
  ras_set_name(sent.get(), "the server's name");
  for (bool region : {false, true}) {
    Server server(reply_for(sent.get()));
    Raster got(region ? RAS_read_remote_subviewport(kRemote.c_str(), 10, 20, 300, -123456)
                      : RAS_read_remote(kRemote.c_str()));
    const Bytes &request = server.request();
    ASSERT_EQ(request.size(), 160u);
    EXPECT_EQ(field(request, 0, 128), kRemote);
    EXPECT_TRUE(std::all_of(request.begin() + kRemote.size(), request.begin() + 128,
                            [](uint8_t c) { return c == 0; }));
    std::vector<std::string> numbers;
    for (int i = 0; i < 4; i++) numbers.push_back(field(request, 128 + 8 * i, 8));
    EXPECT_EQ(numbers, region ? (std::vector<std::string>{"10", "20", "300", "-123456"})
                              : (std::vector<std::string>{"0", "0", "-1", "-1"}));
    ras_test::expect_same_image(sent.get(), got.get());
    EXPECT_STREQ(got->name, "the server's name");
    for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(got->plane8_slot[c], 0u);
    EXPECT_EQ(got->plane8[RAS_CHAN_MATTE1], nullptr);
  }
}

TEST_F(RemoteRead, ServerOfTheOtherByteOrderWithSixteenBitPlanes) {
  // 512 x 1: the width travels as the bytes 02 00.
  Raster sent(RAS_create16(0, 0, 511, 0, 1, 1));
  for (int i = 0; i < 512; i++) {
    sent->plane16[RAS_CHAN_R][i] = uint16_t(0x1234 + i);
    sent->plane16[RAS_CHAN_MATTE][i] = uint16_t(0xFF00 - i);
  }
  sent->win[0] = 1.5f;
  Bytes reply = reply_for(sent.get());
  to_other_order(reply);
  for (size_t at = RAS_HEADER_SIZE; at < reply.size(); at += 2) std::swap(reply[at], reply[at + 1]);
  ASSERT_EQ(reply[724], 0x02);
  ASSERT_EQ(reply[725], 0x00);
  Server server(reply);
  Raster got(RAS_read_remote(kRemote.c_str()));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width, 512);
  EXPECT_EQ(got->magic, RAS_MAGIC);
  EXPECT_EQ(got->win[0], 1.5f);  // floats travel as they are
  ras_test::expect_same_image(sent.get(), got.get());
}

TEST_F(RemoteRead, NoImageIsNullWithoutAWord) {
  RAS_raster none;
  memset(&none, 0, sizeof none);
  Bytes reply = header_bytes(none);
  reply.resize(reply.size() + 100, 0xAB);  // whatever follows is not read
  Server server(reply);
  testing::internal::CaptureStderr();
  RAS_raster *got = RAS_read_remote(kRemote.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(err, "Checking host name 127.0.0.1\n");
}

TEST_F(RemoteRead, HostileRepliesGiveNullAndOneLine) {
  Raster good = ras_test::pattern(false, 0, 0, 7, 3, 3, 0);
  Bytes base = reply_for(good.get());
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes b = base;
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  struct Case {
    const char *what;
    Bytes reply;
    const char *message;
  };
  const Case cases[] = {
      {"foreign magic", with(732, le32(0x12345678)), "is no raster (magic 0x12345678)"},
      {"zero width", with(724, {0, 0}), "does not add up"},
      {"negative height", with(726, {0xFF, 0xFF}), "does not add up"},
      {"plane size beyond the window", with(728, le32(0x7FFFFFFF)), "does not add up"},
      {"window against width", with(2, {9, 0}), "does not add up"},
      {"three bytes a sample", with(692, le32(3)), "does not add up"},
      {"16-bit plane in an 8-bit raster", with(668, le32(1)), "does not add up"},
      {"header cut short", Bytes(base.begin(), base.begin() + 300), "closed the connection"},
      {"plane cut short", Bytes(base.begin(), base.end() - 5), "closed the connection"},
  };
  for (const Case &c : cases) {
    Server server(c.reply);
    testing::internal::CaptureStderr();
    RAS_raster *got = RAS_read_remote(kRemote.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, nullptr) << c.what;
    RAS_free(got);
    EXPECT_NE(err.find("RAS_read_remote ERROR: "), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find(kRemote), std::string::npos) << c.what << ": " << err;
  }
}

TEST_F(RemoteRead, TextsFromTheServerAreEnded) {
  Raster sent = ras_test::pattern(false, 0, 0, 3, 3, 1, 0);
  Bytes reply = reply_for(sent.get());
  std::fill(reply.begin() + 144, reply.begin() + 272, 'n');  // name
  std::fill(reply.begin() + 28, reply.begin() + 44, 'g');    // gamma
  Server server(reply);
  Raster got(RAS_read_remote(kRemote.c_str()));
  ASSERT_TRUE(got);
  EXPECT_EQ(strlen(got->name), 127u);
  EXPECT_EQ(strlen(got->gamma), 15u);
}

TEST_F(RemoteRead, ASilentServerTimesOut) {
  // The server goes quiet in the middle of the header and closes only after the timeout; the
  // message tells which of the two ended the read.
  Raster sent = ras_test::pattern(false, 0, 0, 3, 3, 1, 0);
  Bytes reply = reply_for(sent.get());
  reply.resize(500);
  ras_remote_set_timeout(1);
  Server server(reply, 2500);
  testing::internal::CaptureStderr();
  RAS_raster *got = RAS_read_remote(kRemote.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, nullptr);
  EXPECT_NE(err.find("no reply from the server within 1 seconds for " + kRemote),
            std::string::npos)
      << err;
}

// A server that is never silent for a whole timeout but sends a byte now and then is stopped
// by the deadline of the whole reply: twice the timeout for the header, plus the announced
// planes at the slowest pace allowed. The read ends with the deadline's message, not before
// the deadline, and long before the trickle would have ended (a loaded machine may stretch the
// read past the deadline, never by that much).
TEST_F(RemoteRead, ATricklingServerMeetsTheDeadlineOfTheWholeReply) {
  Raster sent = ras_test::pattern(false, 0, 0, 9, 9, 3, 0);
  const Bytes reply = reply_for(sent.get());
  ras_remote_set_timeout(1);
  ras_remote_set_min_rate(300);  // 300 bytes of planes: a second more
  struct Case {
    size_t trickle_from;
    double deadline;
    const char *message;
  } cases[] = {
      {10, 2.0, "the reply from the server took longer than 2.0 seconds"},
      {RAS_HEADER_SIZE + 100, 3.0, "the planes from the server took longer than 3.0 seconds"},
  };
  const int trickle_ms = 200;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const double whole_trickle = double(reply.size() - c.trickle_from) * trickle_ms / 1000;
    ASSERT_GT(whole_trickle, 10 * c.deadline);
    Server server(reply, 0, c.trickle_from, trickle_ms);
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    RAS_raster *got = RAS_read_remote(kRemote.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(got, nullptr);
    EXPECT_NE(err.find(std::string(c.message) + " for " + kRemote), std::string::npos) << err;
    EXPECT_GE(took, c.deadline - 0.05);
    EXPECT_LT(took, whole_trickle / 2);
    RAS_free(got);
  }
}

TEST_F(RemoteRead, RequestsThatDoNotFitAreRefusedBeforeConnecting) {
  // No server runs: a connection attempt would end the test program.
  std::string long_path = "/127.0.0.11/" + std::string(116, 'a');
  ASSERT_EQ(long_path.size(), 128u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RAS_read_remote(long_path.c_str()), nullptr);
  EXPECT_EQ(RAS_read_remote_subviewport(kRemote.c_str(), 0, 0, 12345678, 1), nullptr);
  EXPECT_EQ(RAS_read_remote_subviewport(kRemote.c_str(), -12345678, 0, 1, 1), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("longer than the 127 characters"), std::string::npos) << err;
  EXPECT_NE(err.find("rectangle 0 0 12345678 1 of " + kRemote + " does not fit"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("rectangle -12345678 0 1 1"), std::string::npos) << err;
  EXPECT_EQ(err.find("Checking host name"), std::string::npos) << err;
}

TEST_F(RemoteRead, PathsWithoutAHostDigitOrOnThisMachineAreReadHere) {
  char host[129] = {};
  ASSERT_EQ(gethostname(host, 128), 0);
  Raster image = ras_test::pattern(false, 0, 0, 5, 4, 3, 0);
  std::string file = path("a.rgb");
  RAS_write(image.get(), file.c_str());

  // The scratch directory sits below /tmp: no digit, an ordinary local path.
  Raster local(RAS_read_remote(file.c_str()));
  ras_test::expect_same_image(image.get(), local.get());

  // A relative path is taken from the current directory.
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir().c_str()), 0);
  Raster relative(RAS_read_remote("a.rgb"));
  ASSERT_EQ(chdir(cwd), 0);
  ras_test::expect_same_image(image.get(), relative.get());

  // This machine's own host directory, a digit 0 and an empty token: read here, and these
  // files do not exist.
  const std::string local_paths[] = {"/" + std::string(host) + "1/shots/a.rgb",
                                     "/" + std::string(host) + "9", "/alpha0/x.rgb",
                                     "//alpha1/x.rgb"};
  for (const std::string &p : local_paths) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RAS_read_remote(p.c_str()), nullptr) << p;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "RAS_read ERROR: cannot open " + p + ": No such file or directory\n");
  }
}

using RemoteReadDeathTest = RemoteRead;

TEST_F(RemoteReadDeathTest, AHostThatCannotBeReachedEndsTheProgram) {
  // Nothing listens on the port: it is bound, so no one else takes it meanwhile.
  int closed = bound_socket();
  EXPECT_EXIT(RAS_read_remote(kRemote.c_str()), testing::ExitedWithCode(1),
              "Checking host name 127.0.0.1\nconnect: Connection refused");
  close(closed);
  // A label longer than 63 characters is no host name: the resolver refuses it at once.
  const std::string host(64, 'a');
  EXPECT_EXIT(RAS_read_remote(("/" + host + "1/x.rgb").c_str()), testing::ExitedWithCode(1),
              "Checking host name " + host + "\ngethostbyname: ");
}

}  // namespace
