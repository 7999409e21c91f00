/*
 * Lays out help text, checks numbers as they are parsed, and builds the messages for a command
 * line that is refused. The parser calls the overrides of HelpFormatter: make_help joins the parts
 * in order, and the prose in them is broken by wrapText, directly or through indented. The
 * validator from wholeNumber runs during parsing and rewrites the argument it is given, while
 * nearestCommand and usageFailureText work from their arguments alone. No state is kept between
 * calls but the formatter's view of the command entries.
 */
#include "commands/command_line.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <vector>

#include "set_files.h"

namespace closeout::acctset {
namespace {

// The column the descriptions of options and commands start at.
constexpr std::size_t kNameColumn = 18;

// Wrapped to the columns right of `indent`, each line after the first begun
// with that many blanks (`indentFirst` false: the caller indents them).
std::string indented(std::string_view text, std::size_t indent, bool indentLines = true) {
  // The blanks count towards the line as well: an indent of 18 leaves 62 of the 80 columns for
  // words.
  std::string wrapped = wrapText(text, kHelpColumns - indent);
  if (!indentLines) return wrapped;
  std::string out;
  for (char c : wrapped) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  return out;
}

// The optimal string alignment distance: additions, removals, changes and swaps
// of two neighbours.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`; row 0
  // and column 0 are additions or removals alone.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap costs one step from before both characters. For "dfif" and "diff", at i = j = 3 the
      // pairs "fi" and "if" cross, so d[3][3] is d[1][1] + 1 = 1 where two changes would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Worded to follow " is not " in the messages of wholeNumber.
std::string rangeText(std::uint64_t least, std::optional<std::uint64_t> most) {
  if (!most) return "a number from " + std::to_string(least) + " up";
  return "a number from " + std::to_string(least) + " to " + std::to_string(*most);
}

}  // namespace

std::string wrapText(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t column = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {
      out += '\n';
      column = 0;
      ++at;
      continue;
    }
    // Blanks are dropped here and one is put back between words on the same line, so runs of
    // blanks shrink to one and none begins or ends a line.
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the blank before the word: at width 10, "aaaa bbbb" reaches column 9, and "cc"
    // would need 12, so it starts a new line. Without the test of `column`, an overlong word would
    // leave an empty line before it. Columns are counted in bytes.
    if (column > 0 && column + 1 + word.size() > width) {
      out += '\n';
      column = 0;
    }
    if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    at = end;
  }
  return out;
}

// Only a view of the entries is kept, so they must outlive the formatter.
HelpFormatter::HelpFormatter(std::span<const CommandEntry> commands) : commands_(commands) {
  column_width(kNameColumn);
  label("Positionals", "Arguments");
  label("Subcommands", "Commands");
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
  std::ostringstream out;
  // The usage ends its own last line; the extra line break puts a blank line after it.
  out << make_usage(app, name) << '\n' << make_description(app);
  out << make_positionals(app) << make_groups(app, mode) << make_subcommands(app, mode);
  const std::string footer = make_footer(app);
  if (!footer.empty()) out << '\n' << footer;
  return out.str();
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string& text = app->get_description();
  if (text.empty()) return {};
  return wrapText(text, kHelpColumns) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string text = app->get_footer();
  if (text.empty()) return {};
  return wrapText(text, kHelpColumns) + "\n";
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  std::ostringstream out;
  out << "Usage: " << name;
  // Only the program itself has no parent. Its usage line is fixed text, so a new global option
  // has to be added here by hand.
  if (app->get_parent() == nullptr) {
    out << " [-h | --help] [-V | --version] COMMAND [ARGUMENTS]\n";
    return out.str();
  }
  for (const CLI::Option* option : app->get_options()) {
    if (option == app->get_help_ptr()) continue;
    if (option->get_positional()) continue;
    // Takes the last of the option's comma-separated names. With a single name rfind gives npos,
    // and npos + 1 wraps to 0, which keeps the whole name.
    out << " ["
        << option->get_name(false, true).substr(option->get_name(false, true).rfind(',') + 1)
        << make_option_opts(option) << "]";
  }
  // A second pass, so that the arguments follow all the options whatever order they were declared
  // in.
  for (const CLI::Option* option : app->get_options()) {
    if (!option->get_positional()) continue;
    out << " " << make_option_usage(option);
  }
  return indented(out.str(), 4) + "\n";
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  std::string summary = sub->get_description();
  // The parser holds one description for each command; the list wants the shorter summary from the
  // entry of the same name. A command with no entry keeps its description.
  for (const CommandEntry& entry : commands_) {
    if (entry.name == sub->get_name()) summary = entry.summary;
  }
  std::ostringstream out;
  // format_help indents the lines after the first itself.
  CLI::detail::format_help(out, sub->get_name(), indented(summary, kNameColumn, false),
                           kNameColumn);
  return out.str();
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
  if (opt->get_positional() || opt->get_option_text().empty()) return {};
  return " " + opt->get_option_text();
}

std::string HelpFormatter::make_option_desc(const CLI::Option* opt) const {
  return indented(opt->get_description(), kNameColumn, false);
}

std::optional<std::string_view> nearestCommand(std::string_view name,
                                               std::span<const std::string_view> commands) {
  // An empty name begins every command and would match the first one.
  if (name.empty()) return std::nullopt;
  for (const std::string_view command : commands) {
    if (command.starts_with(name)) return command;
  }
  std::optional<std::string_view> nearest;
  // One more than the edits allowed, since the test below is strict: a third of the name's length,
  // but at least one. "exprot" has 6 letters, so up to 2 edits are accepted, and "export" is 1
  // away. Of equally near commands the first listed wins.
  std::size_t best = std::max<std::size_t>(1, name.size() / 3) + 1;
  for (const std::string_view command : commands) {
    const std::size_t distance = editDistance(name, command);
    if (distance < best) {
      best = distance;
      nearest = command;
    }
  }
  return nearest;
}

CLI::Validator wholeNumber(std::uint64_t least, std::optional<std::uint64_t> most) {
  // Made once and captured by value, because the validator is used after this call has returned.
  const std::string range = rangeText(least, most);
  return CLI::Validator(
      [least, most, range](std::string& text) -> std::string {
        std::string_view digits = text;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        const bool allDigits =
            !digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!allDigits) return shownArgument(text) + " is not " + range;
        // Keeps the last digit when all are zeros: "000" gives npos, the smaller value is 2, and
        // "0" is left.
        const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
        digits.remove_prefix(first);
        const std::uint64_t largest = most.value_or(std::numeric_limits<std::uint64_t>::max());
        std::uint64_t value = 0;
        bool over = false;
        for (char c : digits) {
          const auto digit = static_cast<std::uint64_t>(c - '0');
          if (value > (largest - digit) / 10) {
            over = true;
            break;
          }
          value = value * 10 + digit;
        }
        // Too large is a refusal only where the caller set an upper bound; with none, the value
        // becomes the largest 64-bit number.
        if (over && most) return shownArgument(text) + " is not " + range;
        if (over) value = largest;
        if (value < least) return shownArgument(text) + " is not " + range;
        // "+010" becomes "10". The rewrite reaches the option only when the validator is attached
        // with transform(), since check() works on a copy. The empty text returned next means the
        // argument is accepted.
        text = std::to_string(value);
        return {};
      },
      "", "whole number");
}

// The parser keeps a reference to `into` and writes it while parsing, so it must live until then.
void declareValuesFlag(CLI::App& command, bool& into) {
  command.add_flag("--values", into,
                   "leave out the changes that only rewrite the bytes of an equal value (a zero "
                   "written as another zero), counting them in the summary");
}

std::string usageFailureText(std::string_view message, std::string_view command) {
  std::string text = "acctset: " + std::string(message) + "\n";
  text += "acctset: Try 'acctset help";
  // With no command known, the hint names the general help: "Try 'acctset help'."
  if (!command.empty()) text += " " + std::string(command);
  return printableMessage(text) + "'.\n";
}

std::string shownArgument(std::string_view text) {
  // A blank is not plain, so a value holding one is told through messageValue, as an empty one is.
  // Bytes from 128 up fail one of the two comparisons whether char is signed or not.
  const bool plain =
      text.size() <= kMessageValueBytes && !text.empty() &&
      std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
  return plain ? std::string(text) : messageValue(text);
}

}  // namespace closeout::acctset
