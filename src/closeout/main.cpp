// The close-out program: the run on the real host.
#include <cstdio>
#include <string_view>

#include "host/host.h"
#include "run/close_out.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (argc == 2) {
    std::string_view argument = argv[1];
    if (argument == "--help" || argument == "--version") {
      std::fputs(argument == "--help" ? closeout::usageText() : closeout::versionText(), stdout);
      return 0;
    }
  }

  closeout::PosixHost host(argc, argv);
  return closeout::runCloseOut(host.host());
}
