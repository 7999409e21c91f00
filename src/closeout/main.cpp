// The close-out program: the run on the real host.
#include <cstdio>
#include <string_view>

#include "host/host.h"
#include "run/close_out.h"
#include "usage.h"

namespace {

constexpr int kStatusOutputFailed = 1;
constexpr int kStatusUsage = 2;

// Writes the whole text to standard output; false when it could not be written.
bool answer(const char* text) { return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0; }

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a file opened later must never land on descriptor 0,
  // 1 or 2, where the screen would be written into it.
  closeout::openStandardDescriptors();

  // A first argument that begins with "-" is a question to closeout itself and
  // never closes the books; other arguments are KORVAN's.
  if (argc >= 2 && argv[1][0] == '-') {
    const std::string_view option = argv[1];
    if (const std::string refusal = closeout::optionRefusal(option, argc > 2 ? argv[2] : nullptr);
        !refusal.empty()) {
      std::fprintf(stderr, "%s\n%s", refusal.c_str(), closeout::tryHelpLine());
      return kStatusUsage;
    }
    if (option == "-h" || option == "--help") {
      return answer(closeout::usageText()) ? 0 : kStatusOutputFailed;
    }
    return answer(closeout::versionText()) ? 0 : kStatusOutputFailed;
  }

  closeout::PosixHost host(argc, argv);
  return closeout::runCloseOut(host.host()).status;
}
