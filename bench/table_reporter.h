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

// One line of the table: a member on one input, and the references run on the same bytes: the
// first one the table had, and a closer lower bound of the same work where one was added.
struct Row {
  std::string member;
  std::string input;
  std::string reference;
  std::size_t bytes;  // of the message read or written per call
  std::string bound;  // the second reference; none when empty

  std::string MemberBenchmark() const { return member + " " + input + "/member"; }
  std::string ReferenceBenchmark() const { return member + " " + input + "/reference"; }
  std::string BoundBenchmark() const { return member + " " + input + "/bound"; }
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
  std::string Ratio(const std::string& member, const std::string& reference) const;

  std::vector<Row> rows_;
  std::FILE* out_;
  std::map<std::string, Measured> measured_;
};

}  // namespace bench

#endif  // HL7XML_BENCH_TABLE_REPORTER_H_
