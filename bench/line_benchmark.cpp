// Micro-benchmarks of the per-line work: classifying lines, converting number
// fields, and reading lines from a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "definition_line.h"
#include "definition_reader.h"
#include "number_field.h"

namespace {

using vozavav::classifyLine;
using vozavav::DefinitionReader;
using vozavav::parseNumberField;

// A mix like that of a commented definition file: mostly comments and
// definitions, a few wrong lines.
const std::string_view Lines[] = {
    "A comment that describes the definitions below",
    "0 Length",
    "1000 kilometre",
    "0.0254 inch",
    "    1609.344 an indented line, ignored",
    "1.602176634e-19 electronvolt",
    "1,5 a wrong line",
    "9.4607304725808e15 light year",
};

const std::string_view Fields[] = {
    "1",
    "1000",
    "0.0254",
    "1609.344",
    "1.602176634e-19",
    "9.4607304725808e15",
    "0.277777777777777778",
    "1e$A",
    "2.2250738585072011e-308",
    "1.7976931348623157e308",
};

void classifyLines(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view line : Lines) {
      benchmark::DoNotOptimize(classifyLine(line));
      bytes += line.size() + 2;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(Lines)));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(classifyLines);

void parseNumberFields(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view field : Fields) {
      benchmark::DoNotOptimize(parseNumberField(field));
      bytes += field.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(Fields)));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(parseNumberFields);

// Reads and classifies every line of an 8 MiB file of the mix above, with
// CR LF line ends, as a run does.
void readAndClassifyFile(benchmark::State& state) {
  char path[] = "/tmp/vozavav-benchmark-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a scratch file");
    return;
  }
  std::string block;
  for (std::string_view line : Lines) block.append(line).append("\r\n");
  std::string contents;
  while (contents.size() < 8u * 1024 * 1024) contents += block;
  const bool written =
      ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
  ::close(fd);
  if (!written) {
    ::unlink(path);
    state.SkipWithError("cannot write the scratch file");
    return;
  }

  std::int64_t lines = 0;
  for (auto _ : state) {
    DefinitionReader reader;
    if (!reader.openDefinitionFile(path)) {
      state.SkipWithError("cannot open the scratch file");
      break;
    }
    do {
      benchmark::DoNotOptimize(classifyLine(reader.readDefinitionLine()));
      ++lines;
    } while (!reader.definitionFileAtEnd());
  }
  ::unlink(path);
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(contents.size()));
}
BENCHMARK(readAndClassifyFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
