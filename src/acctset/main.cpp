// acctset: see, check, compare, export and build the suite's account sets, and
// preview what a close-out would change. The commands are the command table's
// (commands/command.h); this file builds them into the parser and runs the one
// asked for.
#include <CLI/CLI.hpp>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"
#include "commands/command_line.h"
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

int runCommand(const CommandEntry& entry, Command& command, const Environment& environment) {
  // The host's file system and environment only: acctset starts no program in
  // its place and keeps the signal dispositions it was started with, but for
  // the file-size limit's: a write beyond it fails as any other write.
  ignoreFileSizeSignal();
  try {
    const std::unique_ptr<HostFileSystem> files = makePosixFileSystem();
    const Session session(*files, environment, entry.paging);
    return command.run(session);
  } catch (const Refusal& refusal) {
    return refused(refusal, environment);
  } catch (const InputError& failure) {
    for (const std::string& warning : failure.warnings()) Session::tell("warning: " + warning);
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

constexpr const char* kDescription =
    "acctset: show, check, diff, export and make the account sets of the accounts suite (the "
    "KEY and AGE files the close-out works on), preview a close-out, list the generations it "
    "keeps and restore one, report the books' aging, and list the status of every set in "
    "directories.";

constexpr const char* kFooter =
    "A set is named [DIR/]BASE (books/ACME for books/ACME.KEY and books/ACME.AGE) or by either "
    "of its files.\n\nExit status: 0 as asked; 1 when check finds errors, diff finds "
    "differences, status finds a set with errors, preview's close-out would end in an error, or "
    "the command is refused (a "
    "close-out holds the set, the books changed since); 2 for bad input (the message names the "
    "file, record and field) and for a command line acctset cannot take.\n\nSee 'acctset help "
    "COMMAND' for one command's arguments and options.";

constexpr std::string_view kHelpCommand = "help";

// Text asked for on the command line (help, the version) on standard output.
int printed(const std::string& text, const Environment& environment) {
  const std::unique_ptr<PagedOutput> output = openStandardOutput(environment, false);
  output->write(text);
  (void)output->finish();
  if (const std::optional<HostFailure> failure = output->failure()) {
    return failed(describeHostFailure(*failure, failure->path));
  }
  return kStatusOk;
}

// The help of the program or of one command, whatever the parse selected.
std::string helpText(const CLI::App& parser) {
  const std::string name =
      parser.get_parent() == nullptr ? parser.get_name() : "acctset " + parser.get_name();
  return parser.get_formatter()->make_help(&parser, name, CLI::AppFormatMode::Normal);
}

// A command line the parser refused: what is wrong, and where the help is.
int usageFailed(std::string_view message, std::string_view command) {
  writeStandardError(usageFailureText(message, command));
  return kStatusBadInput;
}

// What is left over once the parser has taken what it knows: an option no
// command has, or an argument too many.
std::string extraText(std::string_view extra) {
  if (extra.starts_with('-')) return "unrecognized option '" + shownArgument(extra) + "'";
  return "extra operand '" + shownArgument(extra) + "'";
}

std::string unknownCommandText(std::string_view name, std::span<const std::string_view> names) {
  std::string text = "'" + shownArgument(name) + "' is not an acctset command";
  if (const std::optional<std::string_view> nearest = nearestCommand(name, names)) {
    text += "; the most similar is '" + std::string(*nearest) + "'";
  }
  return text;
}

std::string commandList(std::span<const std::string_view> names) {
  std::string list;
  for (const std::string_view name : names) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

int runProgram(int argc, char** argv) {
  const Environment environment = processEnvironment();
  const std::span<const CommandEntry> table = commandTable();
  CLI::App app{kDescription, "acctset"};
  app.formatter(std::make_shared<HelpFormatter>(table));
  app.set_help_flag("-h,--help", "this help; 'acctset help COMMAND' for a command's");
  app.set_version_flag("-V,--version", std::string("acctset ") + ACCTSET_VERSION_TEXT,
                       "the version of acctset");
  app.require_subcommand(0, 1);
  app.allow_extras();

  struct Declared {
    const CommandEntry* entry;
    std::unique_ptr<Command> command;
    CLI::App* parser;
  };
  std::vector<Declared> declared;
  std::vector<std::string_view> names;
  for (const CommandEntry& entry : table) {
    Declared one{&entry, entry.make(),
                 app.add_subcommand(std::string(entry.name), std::string(entry.description))};
    one.parser->set_help_flag("-h,--help", "this help");
    one.parser->allow_extras();
    one.command->declare(*one.parser);
    names.push_back(entry.name);
    declared.push_back(std::move(one));
  }
  std::string topic;
  CLI::App* help =
      app.add_subcommand(std::string(kHelpCommand), "the help of acctset, or of the command named");
  help->set_help_flag("-h,--help", "this help");
  help->add_option("COMMAND", topic, "the command whose help to show");
  names.push_back(kHelpCommand);
  for (CLI::App* command : app.get_subcommands({})) command->group("Commands");
  // The footer of the program's own help alone.
  app.footer(kFooter);

  // The command the parse took, for the line that says where its help is.
  const auto parsedName = [&]() -> std::string_view {
    for (const Declared& one : declared) {
      if (*one.parser) return one.entry->name;
    }
    return *help ? kHelpCommand : std::string_view();
  };
  const auto helpOf = [&](std::string_view name) -> const CLI::App* {
    for (const Declared& one : declared) {
      if (one.entry->name == name) return one.parser;
    }
    return name == kHelpCommand ? help : nullptr;
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const std::string_view name = parsedName();
    const CLI::App* asked = name.empty() ? &app : helpOf(name);
    return printed(helpText(*asked), environment);
  } catch (const CLI::CallForVersion&) {
    return printed(app.version() + "\n", environment);
  } catch (const CLI::ArgumentMismatch& failure) {
    // "--html: 1 required TEXT missing": an option given no value.
    const std::string_view what = failure.what();
    const std::string_view option = what.substr(0, what.find(':'));
    if (what.ends_with(" missing") && option.starts_with('-')) {
      return usageFailed("option '" + std::string(option) + "' needs a value", parsedName());
    }
    return usageFailed(what, parsedName());
  } catch (const CLI::ParseError& failure) {
    return usageFailed(failure.what(), parsedName());
  }

  const std::vector<std::string> extras = app.remaining(true);
  const std::string_view name = parsedName();
  if (name.empty()) {
    if (!extras.empty() && !extras.front().starts_with('-')) {
      return usageFailed(unknownCommandText(extras.front(), names), "");
    }
    if (!extras.empty()) return usageFailed(extraText(extras.front()), "");
    return usageFailed("a command is needed: " + commandList(names), "");
  }
  if (!extras.empty()) return usageFailed(extraText(extras.front()), name);
  if (name == kHelpCommand) {
    if (topic.empty()) return printed(helpText(app), environment);
    const CLI::App* asked = helpOf(topic);
    if (asked == nullptr) return usageFailed(unknownCommandText(topic, names), "");
    return printed(helpText(*asked), environment);
  }
  for (const Declared& one : declared) {
    if (*one.parser) return runCommand(*one.entry, *one.command, environment);
  }
  return kStatusBadInput;
}

}  // namespace
}  // namespace closeout::acctset

int main(int argc, char** argv) { return closeout::acctset::runProgram(argc, argv); }
