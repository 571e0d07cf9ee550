// The help's formatter and the nearest subcommand to a mistyped one.
#include "commands/help.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace hl7xml_cli {
namespace {

// The edit distance of two names (insertions, deletions, substitutions, swaps of neighbours).
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Help texts wrapped at 100 columns: descriptions and footers by words, option descriptions
// beside their names.
constexpr std::size_t kHelpWidth = 100;

// Every line of text longer than width cut at its last space within width (a word longer than
// width stands alone on its line).
std::string Wrapped(const std::string& text, std::size_t width) {
  std::string wrapped;
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', start);
    std::string line =
        text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
    while (line.size() > width) {
      std::size_t cut = line.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = line.find(' ', 1);
      if (cut == std::string::npos) break;
      wrapped += line.substr(0, cut) + '\n';
      line.erase(0, cut + 1);
    }
    wrapped += line;
    if (newline == std::string::npos) return wrapped;
    wrapped += '\n';
    start = newline + 1;
  }
}

class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    return Wrapped(CLI::Formatter::make_description(app), kHelpWidth);
  }
  std::string make_footer(const CLI::App* app) const override {
    return Wrapped(CLI::Formatter::make_footer(app), kHelpWidth);
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(CLI::Formatter::make_option_desc(option), kHelpWidth - get_column_width());
  }
  // A positional that names its own form ("[oru|ack|...] [FILE|-]") is shown as that.
  std::string make_option_usage(const CLI::Option* option) const override {
    const std::string form = option->get_type_name();
    if (form.find('|') == std::string::npos) return CLI::Formatter::make_option_usage(option);
    return option->get_required() || form.front() == '[' ? form : "[" + form + "]";
  }
  std::string make_subcommand(const CLI::App* command) const override {
    // The first sentence in the list; the whole description is the subcommand's own help.
    std::string summary = command->get_description();
    const std::size_t end = summary.find(". ");
    if (end != std::string::npos) summary.erase(end + 1);
    std::ostringstream out;
    CLI::detail::format_help(out, command->get_display_name(),
                             Wrapped(summary, kHelpWidth - get_column_width()), get_column_width());
    return out.str();
  }
};

}  // namespace

std::shared_ptr<CLI::Formatter> HelpFormatter() { return std::make_shared<WrappingFormatter>(); }

std::string UnknownSubcommand(const CLI::App& app, const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty() || arguments[0][0] == '-') return "";
  const std::string& given = arguments[0];
  std::string nearest;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == given) return "";
    const std::size_t distance = Distance(given, command->get_name());
    if (distance < best) {
      best = distance;
      nearest = command->get_name();
    }
  }
  std::string text = "unknown subcommand " + given;
  if (best <= std::max<std::size_t>(2, given.size() / 3)) text += "; did you mean " + nearest + "?";
  return text + " (hl7xml --help lists them)";
}

}  // namespace hl7xml_cli
