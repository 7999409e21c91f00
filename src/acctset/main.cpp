// acctset: see, check, compare, export and build the suite's account sets, and
// preview what a close-out would change. The commands are the command table's
// (commands/command.h); this file builds them into the parser and runs the one
// asked for.
#include <CLI/CLI.hpp>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/generation_commands.h"
#include "host/environment.h"
#include "host/host_file_system.h"
#include "host/paged_output.h"
#include "host/signals.h"
#include "set_files.h"

namespace closeout::acctset {
namespace {

// A command that ended by a failure: its message on standard error.
int failed(const std::string& message) {
  Session::tell(message);
  return kStatusBadInput;
}

// A command's refusal: the changes behind it on standard output, the refusal on
// standard error. When the changes cannot be written the refusal is told all the
// same, then the failure, as for any other output.
int refused(const Refusal& refusal, const Environment& environment) {
  std::optional<HostFailure> lost;
  if (!refusal.report().empty()) {
    const std::unique_ptr<PagedOutput> output = openStandardOutput(environment, false);
    output->write(refusal.report());
    (void)output->finish();
    lost = output->failure();
  }
  Session::tell(refusal.what());
  if (lost) return failed(describeHostFailure(*lost, lost->path));
  return kStatusFound;
}

int runCommand(const CommandEntry& entry, Command& command) {
  // The host's file system and environment only: acctset starts no program in
  // its place and keeps the signal dispositions it was started with, but for
  // the file-size limit's: a write beyond it fails as any other write.
  ignoreFileSizeSignal();
  const Environment environment = processEnvironment();
  try {
    const std::unique_ptr<HostFileSystem> files = makePosixFileSystem();
    const Session session(*files, environment, entry.paging);
    return command.run(session);
  } catch (const Refusal& refusal) {
    return refused(refusal, environment);
  } catch (const InputError& failure) {
    return failed(failure.what());
  } catch (const OutputError& failure) {
    return failed(failure.what());
  } catch (const RunError& failure) {
    return failed(describeFailure(failure, command.set()));
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  } catch (const std::exception& failure) {
    return failed(std::string("cannot go on: ") + failure.what());
  }
}

int runProgram(int argc, char** argv) {
  CLI::App app{
      "acctset: see, check, compare, export and build the account sets of the accounts suite "
      "(the KEY and AGE files the close-out works on), and preview what a close-out would "
      "change.\n\nExit status: 0 as asked; 1 when check finds errors, diff finds differences or "
      "preview's close-out would end in an error; 2 for bad input (the message names the file, "
      "record and field).",
      "acctset"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("acctset ") + ACCTSET_VERSION_TEXT);

  struct Declared {
    const CommandEntry* entry;
    std::unique_ptr<Command> command;
    CLI::App* parser;
  };
  std::vector<Declared> declared;
  for (const CommandEntry& entry : commandTable()) {
    Declared one{&entry, entry.make(),
                 app.add_subcommand(std::string(entry.name), std::string(entry.summary))};
    one.command->declare(*one.parser);
    declared.push_back(std::move(one));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app.exit(success);
  } catch (const CLI::ParseError& failure) {
    (void)app.exit(failure);
    return kStatusBadInput;
  }

  for (const Declared& one : declared) {
    if (*one.parser) return runCommand(*one.entry, *one.command);
  }
  // The parse asks for one command: it is never left without one.
  return kStatusBadInput;
}

}  // namespace
}  // namespace closeout::acctset

int main(int argc, char** argv) { return closeout::acctset::runProgram(argc, argv); }
