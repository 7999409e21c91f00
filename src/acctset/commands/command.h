// An acctset command as the command line knows it, and what it runs with.
//
// Each command is one entry of the command table (table.cpp): its name, the line
// that says what it does, whether its text goes through a pager, and a Command
// that declares its arguments and options and runs. Adding a command is a file of
// its own (or of a small group's) and a line in the table.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/environment.h"
#include "host/host_file_system.h"
#include "host/paged_output.h"
#include "set_files.h"
#include "text_sink.h"

namespace closeout::acctset {

inline constexpr int kStatusOk = 0;
// check: errors; diff: differences; preview: the run fails; a refusal.
inline constexpr int kStatusFound = 1;
inline constexpr int kStatusBadInput = 2;

// Whether a command's text goes through a pager when standard output is a
// terminal.
enum class Paging { Never, OnTerminal };

// Standard output could not be written: the command has failed.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a command runs with: the host's files, the environment read at start, and
// standard output and error.
class Session {
 public:
  Session(HostFileSystem& files, const Environment& environment, Paging paging)
      : files_(files), environment_(environment), paging_(paging) {}

  HostFileSystem& files() const { return files_; }
  const Environment& environment() const { return environment_; }

  // Text made by `produce` on standard output as it is made, in pieces of 64 KiB,
  // paged as the command's entry says (or as asked); nothing, and no pager, for
  // no text. When the pager cannot be run, `produce` makes the text once more
  // for standard output itself. Output that fails is an OutputError.
  using TextProducer = std::function<void(TextSink&)>;
  void print(const TextProducer& produce) const { print(produce, paging_); }
  void print(const TextProducer& produce, Paging paging) const;
  // A text made whole.
  void print(const std::string& text) const { print(text, paging_); }
  void print(const std::string& text, Paging paging) const;

  // Standard output for text written as it is made, never paged.
  std::unique_ptr<PagedOutput> openOutput() const;
  // An OutputError for output that failed.
  static void checkOutput(const PagedOutput& output);

  // A line on standard error: "acctset: " and the message.
  static void tell(const std::string& message);

  // CLOSEOUT_GENERATIONS as the close-out takes it.
  int keptGenerations() const;

  // Before the set is read: a replacement of its files stopped part way is
  // settled (set_lock.h), with a warning line.
  void settle(const SetName& name) const;

 private:
  HostFileSystem& files_;
  const Environment& environment_;
  Paging paging_;
};

class Command {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  virtual ~Command() = default;

  // Declares the command's arguments and options on its part of the parser.
  virtual void declare(CLI::App& command) = 0;
  // Runs the command as parsed; returns its exit status. Bad input is an
  // InputError, a refusal a Refusal, output that fails an OutputError.
  virtual int run(const Session& session) = 0;

  // The set the command was given: the path a failure that names no file of its
  // own is told against.
  const std::string& set() const { return set_; }

 protected:
  // The required SET argument (or SET1 of two).
  void declareSet(CLI::App& command, const char* name = "SET");
  static void declareSet(CLI::App& command, std::string& into, const char* name);

 private:
  std::string set_;
};

// The command of type T, for its table entry.
template <class T>
std::unique_ptr<Command> newCommand() {
  return std::make_unique<T>();
}

struct CommandEntry {
  std::string_view name;
  std::string_view summary;      // one line, for the list of commands
  std::string_view description;  // what the command does, for its own help
  Paging paging = Paging::Never;
  std::unique_ptr<Command> (*make)() = nullptr;
};

// Every command, in the order the help lists them.
std::span<const CommandEntry> commandTable();

}  // namespace closeout::acctset
