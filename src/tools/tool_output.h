// The tools' standard output: a line writer with a buffer of its own.
#pragma once

#include <cstddef>
#include <memory>

#include "console.h"
#include "system_io.h"

namespace vozavav {

// A tool's output buffer, uninitialised as ConsoleBuffer is, and on the heap:
// a stack frame this large has every page touched on entry where stack clash
// protection probes it, however little is written.
struct ToolOutputBuffer {
  static constexpr std::size_t Capacity = std::size_t{64} * 1024;
  std::unique_ptr<char[]> bytes{new char[Capacity]};
};

// A tool's standard output: lines ended by LF, written out 64 KiB at a time
// and at flush(), on a terminal too.
class ToolOutput final : private ToolOutputBuffer, public LineWriter {
 public:
  explicit ToolOutput(FileHandle fd)
      : LineWriter(fd, LineTerminator::Lf, Flushing::WhenFull, bytes.get(), Capacity) {}
};

}  // namespace vozavav
