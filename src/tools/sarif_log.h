// vozavav-check's findings as a SARIF 2.1.0 log (the OASIS Static Analysis
// Results Interchange Format), written as they are found, so that its memory
// does not grow with the files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "definition_check.h"

namespace vozavav {

// The column in code points, from 1, of the byte at the 1-based byte
// column `byteColumn` of `text`, the bytes read of a line: each well-formed
// UTF-8 character counts one, and so does each byte that is not part of one;
// a byte within a character has that character's column. A column past
// `text` counts each byte after it as one, since those are not read.
std::size_t codePointColumn(std::string_view text, std::size_t byteColumn);

// `path`, a file name as given on the command line, as a URI reference:
// relative if the path is, else a file URI ("file:///tmp/units.txt",
// "file:///C:/Vara/units.txt", "file://server/share/units.txt"), with '\'
// as '/' on Windows and every byte outside a URI path's own characters
// percent-encoded. A path from the root of the current drive, on Windows,
// stays a reference from the root ("/Vara/units.txt").
std::string fileUri(std::string_view path);

// Writes one log with a single run to `out`, line by line: begin(), then the
// results of each file and its summary, then end().
class SarifLog {
 public:
  explicit SarifLog(LineWriter& out) : out_(out) {}

  // The start of the log, with the tool and all its rules, up to the
  // results.
  void begin();

  // The file that the next results and summary are about: the path given
  // (nullptr for the standard input, which has no URI and is described
  // instead).
  void startFile(const char* path);

  // One result: the finding's rule, level, message and location, and its
  // fix if it has one.
  void result(const Finding& finding);

  // What the check of the current file found, for the run's properties.
  void fileChecked(const DefinitionCheck& check);

  // That the current file could not be read or fixed, and why, for the
  // invocation's notifications.
  void fileFailed(const std::string& message);

  // The rest of the log: the invocation, with `exitStatus` and whether
  // the tool did its work, and the properties.
  void end(int exitStatus);

 private:
  // The current file's artifact location object.
  std::string artifactLocation_;
  LineWriter& out_;
  bool firstResult_ = true;
  std::vector<std::string> summaries_;      // one JSON object per file checked
  std::vector<std::string> notifications_;  // one JSON object per file that failed
};

}  // namespace vozavav
