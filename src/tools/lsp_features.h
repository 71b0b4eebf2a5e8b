// What the language server tells of a document, as the protocol's JSON:
// its diagnostics, the code actions that fix them, the hover on a line, and
// its outline. Built from the checker's own findings and fixes, and from what
// the converter stores; positions are counted in the encoding agreed with
// the client.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "definition_check.h"
#include "lsp_document.h"
#include "lsp_position.h"

namespace vozavav {

using Json = nlohmann::json;

// What the client has set: the warnings left out, as --ignore leaves them
// out, and whether every finding is shown as an error, as --strict fails on
// warnings too.
struct LspSettings {
  CheckOptions check;
  bool strict = false;
};

// The diagnostics of `document`, one for each finding kept of its check
// (DocumentCheck), in the checker's order: its range runs from the finding's
// line and column to the end of that line (SARIF's region of the finding,
// whose end is the line's), its severity is the finding's (an error under
// `strict`), its code the rule's name, its source "vozavav-check" and its
// message the text form's.
Json diagnosticsOf(Document& document, const LspSettings& settings, PositionEncoding encoding);

// The code actions for the lines `firstLine` to `lastLine` (from 0) of
// `document`, whose URI is `uri`, of the kinds `only` asks for (all when it
// is empty): a preferred "quickfix" for each finding on those lines that has
// a fix, titled with its description; an "Ignore RULE on this line"
// "quickfix" for each warning on those lines, one for each rule and line,
// which inserts the directive that ignoreOnLine() gives; a "Fix every RULE
// in this file" for each rule of the fixes; and "source.fixAll.vozavav",
// every fix of the file.
// Every edit comes from the server's own check of the document's current
// text, never from what the client sends; fixing all gives the bytes that
// vozavav-check --fix writes for a file holding the text.
Json codeActionsOf(Document& document, const std::string& uri, std::size_t firstLine,
                   std::size_t lastLine, const std::vector<std::string>& only,
                   const LspSettings& settings, PositionEncoding encoding);

// The hover at `position` of `document`: on a line that stores a record, what
// the table file holds from it; for each finding whose range holds the
// position, its rule's description. Null when there is nothing to tell, or no
// such line.
Json hoverOf(Document& document, TextPosition position, const LspSettings& settings,
             PositionEncoding encoding);

// The outline of `document`: its categories, each with its units under it,
// and the units before any category on their own.
Json symbolsOf(Document& document, PositionEncoding encoding);

}  // namespace vozavav
