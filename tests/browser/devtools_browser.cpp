/*
 * Runs Chromium as a child process and exchanges JSON messages with it over two pipes, each
 * message ended by a zero byte. A call writes its request and reads until the answer with its own
 * id arrives; events that come in between are kept in one list shared by all tabs. awaitEvent
 * walks that list forward and errors() searches it for one tab's failures. A page is a session on
 * the shared browser and holds a reference to it, so the browser has to outlive its pages. The
 * pipe is read only during a call or a wait, so events sent at other times join the list with the
 * next one.
 */
#include "devtools_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/wait_until.h"

namespace closeout::testing {
namespace {

// The descriptors on which a browser started with --remote-debugging-pipe reads
// commands and writes answers.
constexpr int kBrowserReads = 3;
constexpr int kBrowserWrites = 4;
// A4 in inches, as the protocol takes paper sizes.
constexpr double kA4ShortInches = 210 / 25.4;
// The divisor is a double, so nothing is cut off: 210 mm gives about 8.27 inches and 297 mm about
// 11.69.
constexpr double kA4LongInches = 297 / 25.4;
// Printing a page of many accounts takes a while.
constexpr std::chrono::seconds kPrintLimit{120};
// How long a closed browser may take to end before it is killed.
constexpr std::chrono::seconds kBrowserEnds{5};

// Gathers six bits per digit and gives out a byte whenever eight are there. "TWE=" has the digits
// 19, 22 and 4: after the second, 12 bits are held and the upper eight give 77, 'M'; after the
// third, 10 bits are held and give 97, 'a'. The two bits left over are dropped.
std::string decodeBase64(std::string_view text) {
  std::array<int, 256> value{};
  value.fill(-1);
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kDigits.size(); ++i) {
    // char may be signed, so without the cast a byte above 127 would become a negative index; the
    // lookup below needs it for the same reason.
    value[static_cast<unsigned char>(kDigits[i])] = static_cast<int>(i);
  }
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = value[static_cast<unsigned char>(c)];
    // Skips the padding and line breaks along with anything else that is not a digit, so bad input
    // gives wrong bytes and no error.
    if (v < 0) continue;
    // Older bits run off the top of the unsigned value, which is well defined. At most 12 bits are
    // in use at a time, so none that still count are lost.
    bits = (bits << 6U) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> static_cast<unsigned>(count)) & 0xffU);
    }
  }
  return bytes;
}

}  // namespace

std::string chromiumProgram() {
  // A variable that is set but empty counts as not set.
  if (const char* program = std::getenv("CHROMIUM"); program != nullptr && *program != '\0') {
    return program;
  }
  return CLOSEOUT_CHROMIUM;
}

DevToolsBrowser::DevToolsBrowser(const std::filesystem::path& profile) {
  const std::string program = chromiumProgram();
  // Checked before the fork, so a missing browser is reported by name and not as a closed pipe.
  // The program has to be given as a path, since neither access nor execv searches PATH.
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
    throw std::runtime_error("chromium is not installed (scripts/install-packages chromium)");
  }
  std::filesystem::create_directories(profile);
  std::vector<std::string> arguments = {program,
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--no-default-browser-check",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--disable-extensions",
                                        "--proxy-server=127.0.0.1:9",
                                        "--host-resolver-rules=MAP * ~NOTFOUND",
                                        "--user-data-dir=" + profile.string(),
                                        "--remote-debugging-pipe"};
  // The browser's sandbox refuses to run as root; elsewhere it stays on.
  if (::geteuid() == 0) arguments.emplace_back("--no-sandbox");
  // The page to open comes last, after the switches.
  arguments.emplace_back("about:blank");

  int commands[2];
  int answers[2];
  if (::pipe(commands) != 0 || ::pipe(answers) != 0) throw std::runtime_error("pipe failed");
  const std::string log = (profile / "browser.log").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only the two protocol descriptors (and 0 to 2) stay open in the browser.
    const int in = ::dup(commands[0]);
    // The pipe ends may themselves be descriptors 3 or 4, and a dup2 onto one of them would close
    // it before it had been moved. With 0 to 2 open, the pipes have already taken 3 and 4 if these
    // were free, so the copies land above them.
    const int out = ::dup(answers[1]);
    ::dup2(in, kBrowserReads);
    ::dup2(out, kBrowserWrites);
    const int null = ::open("/dev/null", O_RDONLY);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    // This also closes the child's copy of the writing end of the command pipe. If the browser
    // kept it, it would not see its input end when the test closes its own end.
    for (int fd = kBrowserWrites + 1; fd < 1024; ++fd) ::close(fd);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers lead into the strings of `arguments`, which must not change until execv has
    // taken them.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(commands[0]);
  ::close(answers[1]);
  // The browser's ends are closed in this process by now, so a browser that exits gives end of
  // file on fromBrowser_ and nextMessage can report it without waiting for its deadline.
  toBrowser_ = commands[1];
  fromBrowser_ = answers[0];
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

// Asks the browser to close, and ignores a failure because it may already be gone and a destructor
// must not throw. Closing the pipes afterwards also ends its input.
DevToolsBrowser::~DevToolsBrowser() {
  try {
    (void)call("Browser.close", Json::object(), {}, std::chrono::seconds(5));
  } catch (const std::exception&) {
  }
  ::close(toBrowser_);
  ::close(fromBrowser_);
  // The browser ends by itself once closed; one that does not is ended.
  int status = 0;
  // A successful waitpid reaps the child, after which its number may be given to another process.
  // The return keeps the kill below from being sent to it.
  if (waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, kBrowserEnds)) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

// pending_ can hold several messages, or the beginning of one, since a read takes no notice of
// where messages end. One complete message is cut off per call and the rest waits for the next, so
// a message already received is given out even after the deadline.
Json DevToolsBrowser::nextMessage(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const std::size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      Json message = Json::parse(pending_.substr(0, end));
      pending_.erase(0, end + 1);
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative time from reaching poll, which would take it as waiting without limit.
    // Less than a millisecond rounds to 0 and counts as too late.
    if (left.count() <= 0) throw std::runtime_error("the browser did not answer in time");
    pollfd poll{fromBrowser_, POLLIN, 0};
    const int ready = ::poll(&poll, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // When poll times out, the loop goes round once more and the deadline check above throws.
    if (ready <= 0) continue;
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(fromBrowser_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes is end of file: the browser has gone or closed its end.
    if (n <= 0) throw std::runtime_error("the browser closed its protocol pipe");
    pending_.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

Json DevToolsBrowser::call(std::string_view method, const Json& params, std::string_view session,
                           std::chrono::milliseconds limit) {
  // Each call has its own number, so a late answer to a call that ran out of time cannot be taken
  // for the answer to this one.
  const int id = nextId_++;
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) message["sessionId"] = session;
  std::string text = message.dump();
  // The zero byte ends the message. It cannot occur inside, because dump writes control characters
  // in strings as escapes.
  text += '\0';
  // A write to a pipe may take only part of a long message, so the next one goes on from where it
  // stopped.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(toBrowser_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write to the browser");
    done += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Json answer = nextMessage(deadline);
    if (answer.contains("id") && answer["id"] == id) {
      if (answer.contains("error")) {
        throw std::runtime_error(std::string(method) + ": " + answer["error"].dump());
      }
      return answer.value("result", Json::object());
    }
    // Keeps events for awaitEvent and errors(). An answer with another id has no method and is
    // dropped.
    if (answer.contains("method")) events_.push_back(std::move(answer));
  }
}

// Looks first at events that arrived during earlier calls, then reads new ones. Those passed over
// are not looked at again: if the list holds A, B, C and B is awaited, awaited_ ends at 2 and A
// can no longer be awaited. Waits therefore have to follow the order in which the events come.
Json DevToolsBrowser::awaitEvent(std::string_view method, std::string_view session,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (; awaited_ < events_.size(); ++awaited_) {
      const Json& event = events_[awaited_];
      if (event["method"] == method && event.value("sessionId", "") == session) {
        // Gives out a copy and steps past the event, so the next wait for the same method needs a
        // new one. The event stays in the list for errors().
        return events_[awaited_++];
      }
    }
    Json message = nextMessage(deadline);
    if (message.contains("method")) events_.push_back(std::move(message));
  }
}

BrowserPage::BrowserPage(DevToolsBrowser& browser, int width, int height,
                         std::chrono::milliseconds limit)
    : browser_(browser), width_(width), height_(height), limit_(limit) {
  // The tab has no session yet, so this call and the next go to the browser as a whole, with the
  // default time limit.
  const Json target = browser_.call("Target.createTarget", {{"url", "about:blank"}});
  const Json attached =
      browser_.call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
  // With flatten set, the tab's messages travel on the same pipe and carry this id at their top
  // level, which is where call writes it and awaitEvent and errors() look for it.
  session_ = attached["sessionId"].get<std::string>();
  // A domain reports its events only once it is enabled. This comes before the first page is
  // opened, so errors during its load are recorded and open() receives its load event.
  for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable", "Network.enable"}) {
    (void)browser_.call(domain, Json::object(), session_, limit_);
  }
  // Offline besides the flags the browser was started with.
  (void)browser_.call(
      "Network.emulateNetworkConditions",
      {{"offline", true}, {"latency", 0}, {"downloadThroughput", -1}, {"uploadThroughput", -1}},
      session_, limit_);
  resize(width, height);
}

Json BrowserPage::call(std::string_view method, const Json& params) {
  return browser_.call(method, params, session_, limit_);
}

void BrowserPage::resize(int width, int height) {
  // Remembered because screenshot cuts its picture to this width.
  width_ = width;
  height_ = height;
  (void)browser_.call(
      "Emulation.setDeviceMetricsOverride",
      {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session_,
      limit_);
}

double BrowserPage::open(const std::string& url, bool awaitFrame) {
  // Taken before the navigation is sent, so the time covers the whole load. The load event may
  // arrive while the answer to Page.navigate is still awaited; it is then kept in the list and
  // found by the wait.
  const auto start = std::chrono::steady_clock::now();
  (void)browser_.call("Page.navigate", {{"url", url}}, session_, limit_);
  (void)browser_.awaitEvent("Page.loadEventFired", session_, limit_);
  // A callback runs before its frame is drawn, so one alone would come too early. The second is
  // called at the start of the following frame, when the first has been through.
  if (awaitFrame) {
    (void)evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

Json BrowserPage::evaluate(const std::string& expression) {
  // returnByValue brings the value itself as JSON and not a handle to an object in the page.
  const Json result =
      browser_.call("Runtime.evaluate",
                    {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}},
                    session_, limit_);
  // An exception in the script is part of an ordinary answer and not a protocol error, so call
  // does not throw for it.
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error("script failed: " + result["exceptionDetails"].dump());
  }
  // The inner "result" describes the value. An expression that gives undefined has no "value"
  // there and comes back as null.
  return result["result"].value("value", Json());
}

void BrowserPage::screenshot(const std::filesystem::path& file) {
  const Json metrics = browser_.call("Page.getLayoutMetrics", Json::object(), session_, limit_);
  // The height of the whole content in CSS pixels, not that of the window. The part below the
  // window is drawn only because captureBeyondViewport is set.
  const double height = metrics["cssContentSize"]["height"].get<double>();
  const Json shot = browser_.call(
      "Page.captureScreenshot",
      {{"format", "png"},
       {"captureBeyondViewport", true},
       {"clip", {{"x", 0}, {"y", 0}, {"width", width_}, {"height", height}, {"scale", 1}}}},
      session_, limit_);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << decodeBase64(shot["data"].get<std::string>());
}

void BrowserPage::print(const std::filesystem::path& file, bool landscape) {
  // The paper is given upright in both cases, and the landscape flag turns it. Printing has its
  // own time limit in place of the tab's.
  const Json printed = browser_.call("Page.printToPDF",
                                     {{"landscape", landscape},
                                      {"paperWidth", kA4ShortInches},
                                      {"paperHeight", kA4LongInches},
                                      {"preferCSSPageSize", false},
                                      {"printBackground", true}},
                                     session_, kPrintLimit);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << decodeBase64(printed["data"].get<std::string>());
}

// Sees only events already read from the pipe; what the page reports after the last call is
// missing until another call is made. It leaves awaited_ alone, so it can be used between waits.
std::vector<std::string> BrowserPage::errors() const {
  std::vector<std::string> found;
  for (const Json& event : browser_.events()) {
    // The list is shared by all tabs of the browser, so events of other sessions, or of none, are
    // passed over.
    if (event.value("sessionId", "") != session_) continue;
    const std::string method = event["method"];
    const Json& params = event["params"];
    if (method == "Runtime.exceptionThrown") {
      found.push_back("exception: " + params["exceptionDetails"].dump());
    } else if (method == "Runtime.consoleAPICalled" && params["type"] == "error") {
      found.push_back("console.error: " + params["args"].dump());
    } else if (method == "Log.entryAdded" && params["entry"]["level"] == "error") {
      found.push_back("log: " + params["entry"]["text"].get<std::string>());
    }
  }
  return found;
}

}  // namespace closeout::testing
