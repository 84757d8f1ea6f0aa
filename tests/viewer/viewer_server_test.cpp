// The viewer in-process, where the sanitizers see it: reduced previews take the nearest full-resolution
// pixels, a refused change keeps the state and its cached preview, the reproducing command survives the
// shell, and the server answers hostile bytes with an error and goes on serving.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <quorlen/errors.h>
#include <quorlen/module.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "demo/demo_scene.h"
#include "viewer/http_server.h"
#include "viewer/viewer_state.h"

namespace quorlen::viewer {
namespace {

using DD::Image::ImageBuffer;
namespace asio = boost::asio;

constexpr int kWidth = 64, kHeight = 36;

std::unique_ptr<ViewerState> make_viewer(hosting::LightSpace space = hosting::LightSpace::node) {
  const auto& description = hosting::load_module(QUORLEN_TEST_PLUGIN);
  const demo::DemoPasses passes = demo::build_demo_scene(kWidth, kHeight);
  const DD::Image::Box box(0, 0, kWidth, kHeight);
  std::array<std::shared_ptr<const ImageBuffer>, hosting::kInputCount> images;
  const std::vector<float>* sources[3] = {&passes.color, &passes.normal, &passes.position};
  for (int slot = 0; slot < 3; ++slot) {
    auto image = std::make_shared<ImageBuffer>(
        box,
        std::vector<DD::Image::Channel>{DD::Image::Chan_Red, DD::Image::Chan_Green, DD::Image::Chan_Blue});
    std::copy(sources[slot]->begin(), sources[slot]->end(), image->data());
    images[static_cast<std::size_t>(slot)] = std::move(image);
  }
  auto session = std::make_unique<hosting::Session>(description);
  session->set_inputs(hosting::ImageGeometry{box, box}, std::move(images));
  return std::make_unique<ViewerState>(
      std::move(session), hosting::PassReading{space, hosting::NormalEncoding::signed_values}, ViewSetup{});
}

// The 8-bit RGB codes of a PNG held in memory.
std::vector<unsigned char> decode(const std::string& png, int& w, int& h) {
  const std::string path = ::testing::TempDir() + "viewer_server_test_preview.png";
  {
    std::ofstream out(path, std::ios::binary);
    out << png;
  }
  auto in = OIIO::ImageInput::open(path);
  if (!in) return {};
  const OIIO::ImageSpec header = in->spec_dimensions(0);
  w = header.width;
  h = header.height;
  std::vector<unsigned char> codes(static_cast<std::size_t>(w) * h * 3);
  in->read_image(0, 0, 0, 3, OIIO::TypeUInt8, codes.data());
  return codes;
}

TEST(ViewerState, ReducedPreviewsShowTheNearestFullResolutionPixels) {
  auto viewer = make_viewer();
  viewer->apply(
      {{"lightType", "point"}, {"_pointLightPos", {0.5, 2, 4}}, {"_surfaceSpecular", {0.4, 0.4, 0.4}}});
  double ms = 0;
  int fw = 0, fh = 0, rw = 0, rh = 0;
  const auto full = decode(viewer->preview_png(1.0, 0.0, ms), fw, fh);
  const auto reduced = decode(viewer->preview_png(0.25, 0.0, ms), rw, rh);
  ASSERT_EQ(fw, kWidth);
  ASSERT_EQ(fh, kHeight);
  ASSERT_EQ(rw, 16);
  ASSERT_EQ(rh, 9);
  // Reduced pixel (x, y) is full pixel (4x + 2, 4y + 2): the centre of the four it stands for.
  int differing = 0;
  for (int y = 0; y < rh; ++y)
    for (int x = 0; x < rw; ++x)
      for (int k = 0; k < 3; ++k)
        differing += reduced[(static_cast<std::size_t>(y) * rw + x) * 3 + k] !=
                     full[(static_cast<std::size_t>(4 * y + 2) * fw + 4 * x + 2) * 3 + k];
  EXPECT_EQ(differing, 0);
  // A change reaches the reduced copy as well.
  viewer->apply({{"lightBrightness", 0.25}});
  EXPECT_NE(decode(viewer->preview_png(0.25, 0.0, ms), rw, rh), reduced);
}

TEST(ViewerState, ARefusedChangeKeepsTheStateAndItsPreview) {
  auto viewer = make_viewer();
  double ms = -1;
  const std::string before = viewer->preview_png(1.0, 0.0, ms);
  EXPECT_GT(ms, 0.0);
  const long generation = viewer->generation();
  const auto panel = viewer->panel();
  EXPECT_THROW(viewer->apply({{"lightBrightness", 3}, {"lightType", "sideways"}}), hosting::Error);
  EXPECT_THROW(viewer->pick(0, 0, 1.0), hosting::Error);  // the sky: no surface
  EXPECT_THROW(viewer->pick(kWidth, 0, 1.0), hosting::Error);
  EXPECT_EQ(viewer->generation(), generation);
  EXPECT_EQ(viewer->panel(), panel);
  EXPECT_EQ(viewer->preview_png(1.0, 0.0, ms), before);
  EXPECT_EQ(ms, 0.0) << "an unchanged state is not rendered again";
  EXPECT_NE(viewer->preview_png(1.0, 1.0, ms), before) << "the exposure changes the view";
  EXPECT_THROW(viewer->save(), hosting::Error);
  EXPECT_THROW(viewer->render_output(), hosting::Error);
}

TEST(ViewerState, SettingsRebuildTheSameNode) {
  auto viewer = make_viewer();
  viewer->apply({{"lightType", "point"},
                 {"stripesNoiseDir", 5},
                 {"surfaceNoiseType", "snoise"},
                 {"_lightColor", {0.1, 0.2, 0.3}},
                 {"surfaceNoise", true}});
  auto other = make_viewer();
  other->apply(viewer->settings());
  EXPECT_EQ(other->panel(), viewer->panel());
}

TEST(ViewerState, ARigIsReplacedWholeOrNotAtAll) {
  auto viewer = make_viewer();
  viewer->set_rig({{"lights",
                    {{{"name", "key"}, {"knobs", {{"lightType", "point"}, {"_pointLightPos", {0.5, 2, 4}}}}},
                     {{"name", "fill"}, {"knobs", {{"lightBrightness", 0.3}}}}}}});
  viewer->apply({{"lightBrightness", 0.5}}, "fill");
  EXPECT_EQ(viewer->rig()["lights"][1]["knobs"]["lightBrightness"], 0.5);
  double ms = 0;
  const std::string beauty = viewer->preview_png(1.0, 0.0, ms);
  const std::string key = viewer->preview_png(1.0, 0.0, ms, "key");
  EXPECT_EQ(ms, 0.0) << "the light's layer of the beauty";
  EXPECT_NE(key, beauty);
  const nlohmann::json rig = viewer->rig();
  const long generation = viewer->generation();
  for (const nlohmann::json& bad :
       {nlohmann::json{{"lights", nlohmann::json::array()}},
        nlohmann::json{{"lights", {{{"name", "a"}}, {{"name", "a"}}}}},
        nlohmann::json{{"lights", {{{"name", "a"}, {"knobs", {{"noSuchKnob", 1}}}}}}},
        nlohmann::json{{"lightSpace", "world"}}, nlohmann::json::array()}) {
    EXPECT_THROW(viewer->set_rig(bad), hosting::Error) << bad.dump();
    EXPECT_EQ(viewer->rig(), rig);
    EXPECT_EQ(viewer->generation(), generation);
  }
  EXPECT_THROW(viewer->apply({{"lightBrightness", 1}}, "rim"), hosting::Error);
  EXPECT_THROW(viewer->set_frame({{"frame", 5}}), hosting::Error) << "outside the shot";
  EXPECT_EQ(viewer->preview_png(1.0, 0.0, ms), beauty);
  EXPECT_EQ(ms, 0.0);
  // Reduced previews of a rig, and back to one light.
  EXPECT_FALSE(viewer->preview_png(0.5, 0.0, ms, "fill").empty());
  viewer->set_rig({{"lightBrightness", 0.25}});
  EXPECT_FALSE(viewer->lights()["rig"]);
  EXPECT_FALSE(viewer->preview_png(0.5, 0.0, ms).empty());
}

TEST(ViewerState, TheCommandSurvivesTheShell) {
  for (const std::string word :
       {"plain.exr", "with space.exr", "it's.exr", "$HOME", "a\"b", "", "x|z", "*"}) {
    const std::string command = "printf '%s' " + shell_quote(word);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    EXPECT_EQ(out, word);
  }
}

// The server on its own thread; stopped as the command is, by a signal.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer_ = make_viewer();
    server_ = std::make_unique<HttpServer>(*viewer_, 0, "0123456789abcdef0123456789abcdef");
    thread_ = std::thread([this] { server_->run(); });
  }
  void TearDown() override {
    std::raise(SIGTERM);
    thread_.join();
  }

  std::string exchange(const std::string& bytes) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(bytes), ec);
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    std::string answer;
    char buffer[4096];
    for (std::size_t n; (n = socket.read_some(asio::buffer(buffer), ec)) > 0 || !ec;)
      answer.append(buffer, n);
    return answer;
  }

  std::string get(const std::string& path) {
    return exchange(
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
        "\r\nAuthorization: Bearer 0123456789abcdef0123456789abcdef\r\nConnection: close\r\n\r\n");
  }

  std::unique_ptr<ViewerState> viewer_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

TEST_F(Server, HostileBytesAreAnsweredAndServingGoesOn) {
  std::mt19937 rng(11);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const std::string auth = "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n";
  std::vector<std::string> hostile = {
      "",
      "\r\n\r\n",
      "GET / HTTP/1.1\r\n",  // cut short
      "GET /api/panel HTTP/1.1\r\n" + host + auth + "X: " + std::string(20000, 'a') + "\r\n\r\n",
      "POST /api/knobs HTTP/1.1\r\n" + host + auth + "Content-Length: 99999999999999999999\r\n\r\n",
      "POST /api/knobs HTTP/1.1\r\n" + host + auth + "Content-Length: 10\r\n\r\n{\"a\"",
      "POST /api/pick HTTP/1.1\r\n" + host + auth +
          "Content-Length: 30\r\n\r\n{\"x\": 1e400, \"y\": -0, \"z\": []}",
      "GET /api/preview.png?scale=1e-300 HTTP/1.1\r\n" + host + auth + "\r\n",
      "GET /api/pixel?x=-2147483649&y=2147483648 HTTP/1.1\r\n" + host + auth + "\r\n",
      "GET /../../etc/passwd HTTP/1.1\r\n" + host + auth + "\r\n",
      "GET /%00 HTTP/1.1\r\n" + host + auth + "\r\n",
  };
  for (int i = 0; i < 20; ++i) {
    std::string noise(std::uniform_int_distribution<int>(1, 300)(rng), '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    hostile.push_back(i % 2 ? noise : "POST /api/knobs HTTP/1.1\r\n" + host + auth + noise);
  }
  int answered = 0;
  for (const auto& bytes : hostile) {
    const std::string answer = exchange(bytes);
    answered += !answer.empty();
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 4", 0) == 0 || answer.rfind("HTTP/1.1 200", 0) == 0)
        << answer.substr(0, 60);
    EXPECT_EQ(answer.find("HTTP/1.1 5"), std::string::npos) << answer.substr(0, 60);
  }
  // Only the connection that sent nothing closes without an answer.
  EXPECT_EQ(answered, static_cast<int>(hostile.size()) - 1);
  const std::string panel = get("/api/panel");
  EXPECT_EQ(panel.rfind("HTTP/1.1 200", 0), 0u) << panel.substr(0, 60);
  EXPECT_NE(panel.find("\"lightType\""), std::string::npos);
}

TEST_F(Server, ThePageAndItsFilesAreServedWithThePolicy) {
  for (const char* path : {"/", "/viewer.js", "/viewer.css", "/favicon.svg"}) {
    const std::string answer = get(path);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << path;
    EXPECT_NE(answer.find("Content-Security-Policy: default-src 'self'"), std::string::npos) << path;
  }
  EXPECT_NE(get("/").find("id=\"preview\""), std::string::npos);
  EXPECT_EQ(get("/web/viewer.js").rfind("HTTP/1.1 404", 0), 0u);
}

}  // namespace
}  // namespace quorlen::viewer
