// The real desktop window under a virtual X server (run through xvfb-run):
// the program starts, the page boots in the web view, its session check
// reaches the default server, and the sign-in screen paints. A screenshot is
// kept under the build directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "child_process.hpp"
#include "window_fixture.hpp"

namespace corvalen {
namespace {

using namespace std::chrono_literals;
using testing::Screen;
using testing::SignedOutServer;
using testing::waitFor;

TEST(DesktopWindow, StartsBootsThePageAndReachesTheServer) {
  std::smatch server;
  const std::string defaultURL = CORVALEN_DEFAULT_SERVER_URL;
  if (!std::regex_match(defaultURL, server, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) {
    GTEST_SKIP() << "this build's default server " << defaultURL << " is not a local address";
  }
  const int port = std::stoi(server[1].str());
  SignedOutServer signedOut;
  ASSERT_TRUE(signedOut.listen(port)) << "port " << port << " is taken: the smoke test serves the page's session "
                                      << "check on the default server address " << defaultURL;

  ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no X display: run this test through xvfb-run";
  const std::filesystem::path artifacts = CORVALEN_ARTIFACTS_DIR;
  std::filesystem::create_directories(artifacts);
  const auto home = std::filesystem::temp_directory_path() / ("corvalen-window-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / "cache");
  testing::ChildProcess app({CORVALEN_DESKTOP},
                            {"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string()},
                            (artifacts / "window-smoke.stderr.txt").string());
  ASSERT_TRUE(app.started());

  const std::string sessionCheck = "GET /edu/api/v1/auth/me HTTP/1.1";
  // Generous limits: a cold WebKit under software rendering on a busy machine
  // has been seen to take over ten seconds to its first paint.
  EXPECT_TRUE(waitFor(60s, [&] { return signedOut.count(sessionCheck) > 0; }))
      << "the page's session check never reached the server";

  // The sign-in screen paints over the window's base colour.
  constexpr int kWidth = 1440, kHeight = 900;
  Screen screen;
  EXPECT_TRUE(waitFor(60s, [&] {
    screen.capture();
    return screen.shot && screen.brightPixels(kWidth, kHeight) > 500;
  })) << "the sign-in screen did not paint";
  ASSERT_TRUE(screen.shot);
  EXPECT_TRUE(gdk_pixbuf_save(screen.shot, (artifacts / "window-smoke.png").c_str(), "png", nullptr, nullptr));

  // The window has its initial size (nothing of it past 1440 x 900 on a larger
  // screen) and the page's dark base colour in its corner.
  EXPECT_EQ(screen.at(kWidth - 2, kHeight - 2), (std::array<int, 3>{13, 17, 23}));
  EXPECT_EQ(screen.at(kWidth + 2, kHeight + 2), (std::array<int, 3>{0, 0, 0}));

  // A web process that dies takes the page with it: the window loads the page
  // again, and the new page checks the session again.
  const long checks = signedOut.count(sessionCheck);
  int killed = 0;
  for (pid_t child : testing::childrenOf(app.pid())) {
    if (testing::processName(child).starts_with("WebKitWebProces")) killed += kill(child, SIGKILL) == 0;
  }
  EXPECT_GT(killed, 0) << "no web process found";
  EXPECT_TRUE(waitFor(60s, [&] { return signedOut.count(sessionCheck) > checks; }))
      << "the page was not loaded again after its web process died";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(10s), 0) << "the program did not close cleanly";
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace corvalen
