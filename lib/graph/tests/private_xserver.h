// An X server of the test program's own. GUI tests that run beside others on a shared server
// meet their windows: a real pointer click of one lands on another's window, and a window
// on top hides another's pixels. Registered as a global test environment, this starts a
// private Xvfb before any test and points DISPLAY at it; the server stops when the program
// exits, or dies with it.
//
//   [[maybe_unused]] ::testing::Environment *const server =
//       ::testing::AddGlobalTestEnvironment(new xtest::PrivateXServer);
#ifndef GRAPH_TESTS_PRIVATE_XSERVER_H
#define GRAPH_TESTS_PRIVATE_XSERVER_H

#include <gtest/gtest.h>

#include <string>

namespace xtest {

class PrivateXServer : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// The display name of the private server (":160" ...), empty before it runs.
const std::string &private_display();

}  // namespace xtest

#endif
