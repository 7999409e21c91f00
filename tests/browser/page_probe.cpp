// Loads a page in headless Chromium as the browser tests do and prints how long
// it took, for the report's benchmark:
//
//   page_probe PAGE.html [WIDTH [HEIGHT]]
//
// prints "load_ms N", "errors N" (console errors and exceptions) and
// "horizontal_scroll yes|no". Exit 1 when the page cannot be loaded.
#include <unistd.h>
#include <filesystem>
#include <iostream>
#include <string>

#include "devtools_browser.h"

int main(int argc, char** argv) {
  using namespace closeout::testing;
  if (argc < 2) {
    std::cerr << "usage: page_probe PAGE.html [WIDTH [HEIGHT]]\n";
    return 2;
  }
  const int width = argc > 2 ? std::stoi(argv[2]) : 1280;
  const int height = argc > 3 ? std::stoi(argv[3]) : 900;
  const std::filesystem::path page = std::filesystem::absolute(argv[1]);
  const std::filesystem::path profile =
      std::filesystem::temp_directory_path() / ("page-probe-" + std::to_string(::getpid()));
  int status = 0;
  try {
    DevToolsBrowser browser(profile);
    BrowserPage tab(browser, width, height);
    const double ms = tab.open("file://" + page.string());
    const bool scrolls =
        tab.evaluate("document.documentElement.scrollWidth > innerWidth").get<bool>();
    std::cout << "load_ms " << ms << "\nerrors " << tab.errors().size() << "\nhorizontal_scroll "
              << (scrolls ? "yes" : "no") << "\n";
    for (const std::string& error : tab.errors()) std::cerr << error << "\n";
  } catch (const std::exception& failure) {
    std::cerr << "page_probe: " << failure.what() << "\n";
    status = 1;
  }
  std::filesystem::remove_all(profile);
  return status;
}
