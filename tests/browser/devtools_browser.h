// Headless Chromium driven over the DevTools protocol on a pipe (no port is
// opened): the tests of acctset's HTML page load it in a real browser, read the
// rendered page back and take screenshots. The network is shut off: every
// host name resolves to nothing and every request goes to a closed proxy port.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace closeout::testing {

using Json = nlohmann::json;

// The browser program: $CHROMIUM, else the one found when the tests were built.
std::string chromiumProgram();

class DevToolsBrowser {
 public:
  // Starts the browser with a fresh profile in `profile` (made when missing);
  // its own messages go to profile/browser.log.
  explicit DevToolsBrowser(const std::filesystem::path& profile);
  ~DevToolsBrowser();
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

  // A protocol call and its result; a protocol error or no answer in time throws.
  Json call(std::string_view method, const Json& params = Json::object(),
            std::string_view session = {},
            std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Waits for an event of a session; throws when none comes in time.
  Json awaitEvent(std::string_view method, std::string_view session,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Every event received so far, oldest first.
  const std::vector<Json>& events() const { return events_; }

 private:
  Json nextMessage(std::chrono::steady_clock::time_point deadline);

  int pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string pending_;
  std::vector<Json> events_;
  std::size_t awaited_ = 0;  // events before this one were already awaited
};

// One tab of the browser at a window size. Each of its calls, and the load of a
// page, fails after `limit` (a page of tens of thousands of rows takes seconds
// to load and to read back on a busy machine).
class BrowserPage {
 public:
  BrowserPage(DevToolsBrowser& browser, int width, int height,
              std::chrono::milliseconds limit = std::chrono::seconds(30));

  // A protocol call in this tab.
  Json call(std::string_view method, const Json& params = Json::object());
  // Opens the URL and waits for its load event and (`awaitFrame`, which needs
  // scripts) the frame after it; gives the milliseconds from the start of the
  // navigation until then.
  double open(const std::string& url, bool awaitFrame = true);
  // The value of a script expression (a promise is awaited); a script exception throws.
  Json evaluate(const std::string& expression);
  void resize(int width, int height);
  // A PNG of the whole page at the current width.
  void screenshot(const std::filesystem::path& file);
  // The page printed on A4 (portrait, or landscape), as a PDF file; its own
  // print style decides the margins.
  void print(const std::filesystem::path& file, bool landscape);
  // Console errors, uncaught exceptions and error log entries of this tab.
  std::vector<std::string> errors() const;

 private:
  DevToolsBrowser& browser_;
  std::string session_;
  int width_;
  int height_;
  std::chrono::milliseconds limit_;
};

}  // namespace closeout::testing
