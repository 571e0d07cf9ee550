// Collects the medians of a benchmark run and prints one table: each member beside its reference.
#ifndef HL7XML_BENCH_TABLE_REPORTER_H_
#define HL7XML_BENCH_TABLE_REPORTER_H_

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One line of the table: a member on one input, and the reference run on the same bytes.
struct Row {
  std::string member;
  std::string input;
  std::string reference;
  std::size_t bytes;  // of the message read or written per call

  std::string MemberBenchmark() const { return member + " " + input + "/member"; }
  std::string ReferenceBenchmark() const { return member + " " + input + "/reference"; }
};

// Takes the median aggregate of each benchmark (or its one run without repetitions); Finalize
// prints the table to out. A benchmark that failed its answer check shows its error instead.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  TableReporter(std::vector<Row> rows, std::FILE* out);

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Measured {
    double seconds = 0;  // per call
    std::string error;
  };

  std::string Cell(const std::string& benchmark, double (*show)(double seconds, std::size_t),
                   std::size_t bytes) const;

  std::vector<Row> rows_;
  std::FILE* out_;
  std::map<std::string, Measured> measured_;
};

}  // namespace bench

#endif  // HL7XML_BENCH_TABLE_REPORTER_H_
