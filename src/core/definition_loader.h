// Loading definitions: the one loop that reads the definition file line by
// line, classifies each line and stores it in a unit table, until the input
// ends or a limit is reached. The converter, the checker and their tests all
// read through it, so that they count, classify and store alike.
#pragma once

#include <string_view>

#include "definition_line.h"
#include "definition_reader.h"
#include "unit_table.h"

namespace vozavav {

// One line as the loader has read and stored it.
struct LoadedLine {
  long long number = 0;                 // counted from 1, lines passed over included
  std::string_view text;                // as readDefinitionLine() returned it
  DefinitionLine definition;            // classifyLine(text)
  TableLimit limit = TableLimit::None;  // the limit that kept it out of the table
};

// Whether the loader shows every line, or may pass over runs of Ignored
// lines in the block already read, counting them without showing them
// (DefinitionReader::skipIgnoredLines()): most lines of a large file are
// comments, and that is the fast way through them.
enum class IgnoredLines { Shown, MayBePassedOver };

// How the loading ended.
struct LoadEnd {
  long long lineCount = 0;              // the number of the last line read
  TableLimit limit = TableLimit::None;  // the limit that ended it, if one did
};

// Reads every line from `reader`, which is open and has read no line yet,
// into `table` as the converter does: each line is classified and stored,
// and after each `visitor.onLine(line)` is called, the view `line.text`
// being valid only during that call. Loading ends after the line that
// reaches a limit, when the input ends, or when a read fails; the line that
// a failed read cuts short is neither stored nor shown (reader.readFailed()
// tells of the failure). `visitor.onLineFollows()` is called after a line
// that another follows, before that one is read.
template <typename Visitor>
LoadEnd forEachDefinition(DefinitionReader& reader, UnitTable& table, IgnoredLines ignored,
                          Visitor& visitor) {
  LoadEnd end;
  long long lineNumber = 0;
  for (;;) {
    ++lineNumber;
    LoadedLine line;
    line.number = lineNumber;
    line.text = reader.readDefinitionLine();
    if (reader.readFailed()) break;
    end.lineCount = lineNumber;
    line.definition = classifyLine(line.text);
    line.limit = storeDefinition(table, line.definition);
    visitor.onLine(line);
    if (line.limit != TableLimit::None) {
      end.limit = line.limit;
      break;
    }
    if (ignored == IgnoredLines::MayBePassedOver) {
      lineNumber += static_cast<long long>(reader.skipIgnoredLines());
      end.lineCount = lineNumber;
    }
    if (reader.definitionFileAtEnd()) break;
    visitor.onLineFollows();
  }
  return end;
}

}  // namespace vozavav
