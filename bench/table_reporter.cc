// The table of the benchmark run: µs per call, messages per second, MB/s and the reference ratio.
#include "table_reporter.h"

#include <utility>

namespace bench {
namespace {

// Collects the benchmark library's results and prints them as one Markdown table. The library
// calls ReportContext first, ReportRuns as groups of runs finish, and Finalize at the end.
// ReportRuns stores the seconds per iteration, or an error, under the benchmark's name, and the
// rows are laid out only in Finalize, where Cell and Ratio look those names up.
constexpr const char* kMedian = "median";

// The three conversions share one signature so that Cell can take any of them as a pointer; the
// first two ignore the size.
double Microseconds(double seconds, std::size_t) { return seconds * 1e6; }
double PerSecond(double seconds, std::size_t) { return 1.0 / seconds; }
// A megabyte is 1,000,000 bytes here: 5000 bytes in 0.00001 s give 500.
double MegabytesPerSecond(double seconds, std::size_t bytes) { return bytes / seconds / 1e6; }

std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

TableReporter::TableReporter(std::vector<Row> rows, std::FILE* out)
    : rows_(std::move(rows)), out_(out) {}

bool TableReporter::ReportContext(const Context& context) {
  std::fprintf(out_, "%d CPUs at %.0f MHz\n\n", context.cpu_info.num_cpus,
               context.cpu_info.cycles_per_second / 1e6);
  return true;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    // Without repetitions the single run is the result; with them only the median is kept, so that
    // a mean or deviation cannot overwrite it. Errors pass in both cases.
    if (!single && run.aggregate_name != kMedian && !run.error_occurred) continue;
    Measured& measured = measured_[run.run_name.function_name];
    if (run.error_occurred) {
      measured.error = run.error_message;
    } else if (run.iterations > 0) {
      // The library reports the time summed over the iterations: 0.5 s for 1000 of them is 0.0005
      // s per call.
      measured.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
}

std::string TableReporter::Cell(const std::string& benchmark,
                                double (*show)(double seconds, std::size_t),
                                std::size_t bytes) const {
  const auto found = measured_.find(benchmark);
  // Covers a benchmark that was filtered out and a bound that was never registered.
  if (found == measured_.end()) return "-";
  if (!found->second.error.empty()) return "FAILED: " + found->second.error;
  // Comparing the pointer picks the format: two decimals for microseconds, none for the rates.
  return Formatted(show == &Microseconds ? "%.2f" : "%.0f", show(found->second.seconds, bytes));
}

std::string TableReporter::Ratio(const std::string& member, const std::string& reference) const {
  const auto measuredMember = measured_.find(member);
  const auto measuredReference = measured_.find(reference);
  // A ratio needs both times, neither failed, and a reference above zero to divide by. A member at
  // 12 µs against a reference at 4 µs gives 3.00.
  if (measuredMember == measured_.end() || measuredReference == measured_.end() ||
      !measuredMember->second.error.empty() || !measuredReference->second.error.empty() ||
      measuredReference->second.seconds <= 0) {
    return "-";
  }
  return Formatted("%.2f", measuredMember->second.seconds / measuredReference->second.seconds);
}

void TableReporter::Finalize() {
  std::fprintf(out_,
               "| member | input | bytes | µs | msgs/s | MB/s | reference | ref µs | ratio | "
               "bound | bound µs | ratio |\n");
  std::fprintf(out_, "|---|---|---:|---:|---:|---:|---|---:|---:|---|---:|---:|\n");
  for (const Row& row : rows_) {
    // One of the two is enough to keep the row; the cells of the other then show "-".
    if (measured_.count(row.MemberBenchmark()) == 0 &&
        measured_.count(row.ReferenceBenchmark()) == 0) {
      continue;  // filtered out
    }
    std::fprintf(out_, "| %s | %s | %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                 row.member.c_str(), row.input.c_str(), row.bytes,
                 Cell(row.MemberBenchmark(), Microseconds, row.bytes).c_str(),
                 Cell(row.MemberBenchmark(), PerSecond, row.bytes).c_str(),
                 Cell(row.MemberBenchmark(), MegabytesPerSecond, row.bytes).c_str(),
                 row.reference.c_str(),
                 Cell(row.ReferenceBenchmark(), Microseconds, row.bytes).c_str(),
                 Ratio(row.MemberBenchmark(), row.ReferenceBenchmark()).c_str(),
                 row.bound.empty() ? "-" : row.bound.c_str(),
                 Cell(row.BoundBenchmark(), Microseconds, row.bytes).c_str(),
                 Ratio(row.MemberBenchmark(), row.BoundBenchmark()).c_str());
  }
  std::fprintf(out_,
               "\nratio: the member's median time over the reference's on the same bytes; bound: "
               "a closer lower bound of the same work\n");
  // Puts the table out before the caller's heap measurements, which write to the same stream
  // afterwards.
  std::fflush(out_);
}

}  // namespace bench
