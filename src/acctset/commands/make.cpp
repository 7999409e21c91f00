// make: the set a JSON description gives, both files given their names together.
#include <memory>
#include <string>

#include "commands/command.h"
#include "commands/generation_commands.h"
#include "description/description.h"
#include "set_files.h"
#include "set_lock.h"

namespace closeout::acctset {
namespace {

AccountSet readDescription(HostFileSystem& files, const std::string& path) {
  if (isDirectory(files, path)) throw InputError(path + ": is a directory");
  HostResult<std::unique_ptr<HostFile>> file = files.open(path, FileAccess::ReadOnly);
  if (!file.ok()) throw InputError(describeHostFailure(file.failure(), path));
  if (!file.value()) throw InputError(path + ": no such file");
  return setFromDescription(*file.value(), path);
}

class MakeCommand final : public Command {
 public:
  void declare(CLI::App& command) override {
    command.add_option("DESCRIPTION", description_, "the description, a JSON file")->required();
    declareSet(command);
    command.add_flag("--force", force_, "replace an existing set");
  }

  int run(const Session& session) override {
    const AccountSet books = readDescription(session.files(), description_);
    const SetName name = namedSet(session.files(), set());
    // Replacing a set waits for no close-out: while one holds the lock, or none
    // can be had, it is refused. The checks that need no lock come first.
    HeldSet held;
    if (force_) {
      checkNewSet(session.files(), name, true);
      held = lockSet(session.files(), name, LockHolder::AcctsetMake);
    } else {
      session.settle(name);
    }
    for (const std::string& warning : held.warnings) Session::tell("warning: " + warning);
    for (const std::string& warning : saveSet(session.files(), name, books, force_)) {
      Session::tell("warning: " + warning);
    }
    return kStatusOk;
  }

 private:
  std::string description_;
  bool force_ = false;
};

}  // namespace

CommandEntry makeCommand() {
  return {"make", "build a set from a JSON description",
          "Build a set from a JSON description (as export writes it); the files are written "
          "under temporary names and renamed into place",
          Paging::Never, &newCommand<MakeCommand>};
}

}  // namespace closeout::acctset
