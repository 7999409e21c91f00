// The command line as acctset's users meet it: help within 80 columns, numbers
// read as a person reads them, the nearest command to one mistyped, and every
// line of standard error begun "acctset".
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command.h"

namespace closeout::acctset {

inline constexpr std::size_t kHelpColumns = 80;

// The text in lines of at most `width` columns, broken at blanks (a word longer
// than a line stands alone); a line break in the text starts a new line.
std::string wrapText(std::string_view text, std::size_t width);

// Help laid out for a terminal of kHelpColumns: each command by its one-line
// summary in the list, its whole description in its own help, options with
// what they take (`--html FILE`).
class HelpFormatter final : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::span<const CommandEntry> commands);

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_footer(const CLI::App* app) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
  std::string make_option_opts(const CLI::Option* opt) const override;
  std::string make_option_desc(const CLI::Option* opt) const override;

 private:
  std::span<const CommandEntry> commands_;
};

// The command most like a name that is none: the one it begins, else the one a
// few edits away (a letter added, dropped, changed or two swapped); nullopt
// when none is near.
std::optional<std::string_view> nearestCommand(std::string_view name,
                                               std::span<const std::string_view> commands);

// A whole number as a person writes it: decimal digits, leading zeros and a
// leading '+' allowed ("010" is ten), nothing else. The option's text becomes
// the number's plain digits, so that the parser reads it as written. `most`
// absent: no upper bound, a larger number taken as the largest the option holds.
CLI::Validator wholeNumber(std::uint64_t least, std::optional<std::uint64_t> most);

// --values of diff and preview: the changes that only rewrite the bytes of an
// equal value left out of the lines, counted in the summary all the same.
void declareValuesFlag(CLI::App& command, bool& into);

// "acctset: MESSAGE" for a command line the parser refused, and the line that
// says where the help is ("acctset: Try 'acctset help report'.").
std::string usageFailureText(std::string_view message, std::string_view command);

// A value from the command line, for a message: as it is when short and
// printable, else quoted, escaped and cut (set_files.h, messageValue).
std::string shownArgument(std::string_view text);

}  // namespace closeout::acctset
