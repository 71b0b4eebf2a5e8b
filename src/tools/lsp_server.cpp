/*
 * Answers a client's JSON-RPC messages from the documents it has open, keeping their text, the
 * settings and the list of checks still to publish between messages. runLanguageServer() splits
 * the input into bodies and gives each to handle(), which tells requests from notifications and
 * finds their method in a table. Requests are answered at once; notifications change documents_ or
 * settings_ and mark URIs in pending_, whose diagnostics publishPending() sends once no whole
 * message is left to handle. The initialize request must come first, since it settles the position
 * encoding, and after shutdown only exit is still acted on.
 */
#include "lsp_server.h"

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "check_rules.h"
#include "lsp_message.h"
#include "tool_command.h"
#include "version.h"

namespace vozavav {
namespace {

// The protocol's error codes.
constexpr int ParseError = -32700;
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
// This code is the Language Server Protocol's own; the ones above are JSON-RPC's.
constexpr int ServerNotInitialized = -32002;

// The section of the client's settings that is this server's, when they are
// given by section.
constexpr const char* SettingsSection = "vozavav-check";

// The member `name` of `object`, or nullptr if it has none (or is no object).
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  // A member whose value is null is found, so callers can tell it from one that is absent. The
  // pointer leads into `object` and is good only as long as that is.
  return found == object.end() ? nullptr : &*found;
}

// Reads the fields of a message's parameters, and keeps what is wrong with
// the first that is missing or of the wrong type.
class Fields {
 public:
  // The object `name` of `parent`.
  const Json* object(const Json* parent, const char* name) {
    // A null parent is taken as one without the member. Nested reads can thus be chained without a
    // test after each: when the outer object is missing, the inner reads fail too, and the caller
    // tests the results once.
    const Json* value = parent != nullptr ? member(*parent, name) : nullptr;
    if (value != nullptr && value->is_object()) return value;
    fail(name, "an object");
    return nullptr;
  }

  std::optional<std::string> string(const Json* parent, const char* name) {
    const Json* value = parent != nullptr ? member(*parent, name) : nullptr;
    if (value != nullptr && value->is_string()) return value->get_ref<const std::string&>();
    fail(name, "a string");
    return std::nullopt;
  }

  std::optional<long long> integer(const Json* parent, const char* name) {
    const Json* value = parent != nullptr ? member(*parent, name) : nullptr;
    // A number written with a fraction, such as 3.0, is a float to the parser and is refused.
    if (value != nullptr && value->is_number_integer()) return value->get<long long>();
    fail(name, "an integer");
    return std::nullopt;
  }

  std::optional<TextPosition> position(const Json* parent, const char* name) {
    const Json* value = object(parent, name);
    const std::optional<long long> line = naturalNumber(value, "line");
    const std::optional<long long> character = naturalNumber(value, "character");
    if (!line || !character) return std::nullopt;
    return TextPosition{static_cast<std::size_t>(*line), static_cast<std::size_t>(*character)};
  }

  std::optional<TextRange> range(const Json* parent, const char* name) {
    // Without the range, `value` is null and both positions fail as well, but problem() still says
    // "range: an object is needed", the first failure noted.
    const Json* value = object(parent, name);
    const std::optional<TextPosition> start = position(value, "start");
    const std::optional<TextPosition> end = position(value, "end");
    if (!start || !end) return std::nullopt;
    return TextRange{*start, *end};
  }

  // textDocument.uri, which names a document.
  std::optional<std::string> documentUri(const Json& params) {
    return string(object(&params, "textDocument"), "uri");
  }

  const std::string& problem() const { return problem_; }

 private:
  // Guards the casts to std::size_t in position(), where -1 would become a huge line number.
  std::optional<long long> naturalNumber(const Json* parent, const char* name) {
    const std::optional<long long> value = integer(parent, name);
    if (!value || *value >= 0) return value;
    fail(name, "a number not below 0");
    return std::nullopt;
  }

  void fail(const char* name, const char* needed) {
    // Later failures often follow from the first, so they must not overwrite it.
    if (problem_.empty()) problem_ = std::string(name) + ": " + needed + " is needed";
  }

  std::string problem_;
};

std::string jsonText(const Json& json) {
  // Strings may hold bytes that are not UTF-8, on which dump() throws by default; with `replace`
  // they are written as U+FFFD. The indent of -1 keeps the text on one line.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Must agree with the method tables and with what the handlers accept: change 2 announces
// incremental edits, so didChange() takes changes with a range as well as whole texts.
Json capabilities(PositionEncoding encoding) {
  return Json{{"positionEncoding", encoding == PositionEncoding::Utf8 ? "utf-8" : "utf-16"},
              {"textDocumentSync",
               Json{{"openClose", true}, {"change", 2}, {"save", Json{{"includeText", false}}}}},
              {"diagnosticProvider",
               Json{{"interFileDependencies", false}, {"workspaceDiagnostics", false}}},
              {"codeActionProvider",
               Json{{"codeActionKinds", Json::array({"quickfix", "source.fixAll.vozavav"})}}},
              {"hoverProvider", true},
              {"documentSymbolProvider", true}};
}

// Whether `a` and `b` leave out the same rules.
bool sameRules(const RuleSet& a, const RuleSet& b) {
  // Compares rule by rule over the checker's own table, so a rule that the table does not list
  // makes no difference.
  const auto& rules = checkRules();
  return std::all_of(rules.begin(), rules.end(), [&](const RuleDescription& rule) {
    return a.has(rule.rule) == b.has(rule.rule);
  });
}

}  // namespace

// What a request's method hands back to handleRequest(): a result, which may be null, or an error
// code with its message. The code decides which of the two is sent, so an error must never use 0.
struct LanguageServer::Reply {
  explicit Reply(Json answer) : result(std::move(answer)) {}
  Reply(int code, std::string message) : errorCode(code), errorMessage(std::move(message)) {}

  Json result;
  int errorCode = 0;  // 0: none
  std::string errorMessage;
};

// Sorts a body by its members: an id with a method is a request, a method alone a notification,
// and an id with a result or an error but no method a response. Malformed messages are answered
// with an error, except that a response is only logged.
void LanguageServer::handle(std::string_view body) {
  // The last argument turns exceptions off: bad JSON gives a discarded value, tested next.
  const Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    sendError(nullptr, ParseError, "the message is not JSON");
    return;
  }
  const Json* id = member(message, "id");
  // An id of null or 1.5 is refused as well. The answer carries a null id, because the one given
  // cannot be used to match it.
  if (id != nullptr && !id->is_string() && !id->is_number_integer()) {
    sendError(nullptr, InvalidRequest, "id: an integer or a string is needed");
    return;
  }
  const Json* method = member(message, "method");
  // Has to come before the test for a missing method, or a response would itself be answered with
  // an error.
  if (method == nullptr && id != nullptr &&
      (member(message, "result") != nullptr || member(message, "error") != nullptr)) {
    log_("a response to no request: passed over");
    return;
  }
  if (method == nullptr || !method->is_string()) {
    sendError(id != nullptr ? *id : Json(nullptr), InvalidRequest, "method: a string is needed");
    return;
  }
  const Json* params = member(message, "params");
  // Stands for absent parameters. As null is no object, a method that needs a field reports it
  // missing in the usual way.
  const Json none;
  if (id != nullptr) {
    handleRequest(*id, method->get_ref<const std::string&>(), params != nullptr ? *params : none);
  } else {
    handleNotification(method->get_ref<const std::string&>(), params != nullptr ? *params : none);
  }
}

// Sends exactly one answer on each path, as a client waits for one to every request.
void LanguageServer::handleRequest(const Json& id, const std::string& method, const Json& params) {
  static const std::map<std::string, Request, std::less<>> Requests = {
      {"initialize", &LanguageServer::initialize},
      {"shutdown", &LanguageServer::shutdown},
      {"textDocument/diagnostic", &LanguageServer::pullDiagnostics},
      {"textDocument/codeAction", &LanguageServer::codeActions},
      {"textDocument/hover", &LanguageServer::hover},
      {"textDocument/documentSymbol", &LanguageServer::documentSymbols}};
  // The tests of state come before the lookup, so an unknown method sent before initialize gets
  // ServerNotInitialized, not MethodNotFound. Shutdown is tested first, so that even a later
  // initialize is told that the server is shut down.
  if (shutdown_) {
    sendError(id, InvalidRequest, "the server is shut down");
    return;
  }
  if (!initialized_ && method != "initialize") {
    sendError(id, ServerNotInitialized, "the server is not initialized");
    return;
  }
  if (initialized_ && method == "initialize") {
    sendError(id, InvalidRequest, "the server is already initialized");
    return;
  }
  const auto found = Requests.find(method);
  if (found == Requests.end()) {
    sendError(id, MethodNotFound, "no such method: " + method);
    return;
  }
  const Reply reply = (this->*found->second)(params);
  if (reply.errorCode != 0) {
    sendError(id, reply.errorCode, reply.errorMessage);
    return;
  }
  send_(jsonText(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", reply.result}}));
}

// A notification has no id to answer to, so whatever goes wrong is logged. Each method returns its
// problem, or an empty string when it was carried out.
void LanguageServer::handleNotification(const std::string& method, const Json& params) {
  static const std::map<std::string, Notification, std::less<>> Notifications = {
      {"exit", &LanguageServer::exit},
      {"textDocument/didOpen", &LanguageServer::didOpen},
      {"textDocument/didChange", &LanguageServer::didChange},
      {"textDocument/didClose", &LanguageServer::didClose},
      {"textDocument/didSave", &LanguageServer::didSave},
      {"workspace/didChangeConfiguration", &LanguageServer::didChangeConfiguration}};
  const auto found = Notifications.find(method);
  if (found == Notifications.end()) return;  // a notification the server need not know
  // The exit notification passes in any state, so that a client can end a server it never
  // initialized.
  if (method != "exit" && (!initialized_ || shutdown_)) {
    log_(method + (shutdown_ ? " after shutdown" : " before initialize") + ": passed over");
    return;
  }
  const std::string problem = (this->*found->second)(params);
  if (!problem.empty()) log_(method + ": " + problem + ": passed over");
}

void LanguageServer::sendError(const Json& id, int code, const std::string& message) {
  send_(jsonText(
      Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", message}}}}));
}

LanguageServer::Reply LanguageServer::initialize(const Json& params) {
  if (!params.is_object()) return Reply(InvalidParams, "params: an object is needed");
  const Json* general = member(params, "capabilities");
  general = general != nullptr ? member(*general, "general") : nullptr;
  const Json* encodings = general != nullptr ? member(*general, "positionEncodings") : nullptr;
  // UTF-16 is the protocol's default. UTF-8 is taken wherever it stands in the client's list:
  // ["utf-16", "utf-8"] gives UTF-8 too.
  encoding_ = PositionEncoding::Utf16;
  if (encodings != nullptr && encodings->is_array()) {
    for (const Json& encoding : *encodings) {
      if (encoding == "utf-8") encoding_ = PositionEncoding::Utf8;
    }
  }
  const Json* options = member(params, "initializationOptions");
  if (options != nullptr && !options->is_null()) {
    // Bad options do not fail the request: the problem is logged and the session starts with
    // whatever settings could be taken.
    const std::string problem = takeSettings(*options);
    if (!problem.empty()) log_("initializationOptions: " + problem + ": passed over");
  }
  initialized_ = true;
  return Reply(Json{
      {"capabilities", capabilities(encoding_)},
      {"serverInfo", Json{{"name", "vozavav-check"}, {"version", std::string(projectVersion())}}}});
}

LanguageServer::Reply LanguageServer::shutdown(const Json& /*params*/) {
  // Reading goes on after this, as the client still has to send exit.
  shutdown_ = true;
  return Reply(nullptr);
}

LanguageServer::Reply LanguageServer::pullDiagnostics(const Json& params) {
  Fields fields;
  const std::optional<std::string> uri = fields.documentUri(params);
  if (!uri) return Reply(InvalidParams, fields.problem());
  Document* document = documentOf(*uri);
  if (document == nullptr) return Reply(InvalidParams, "no open document " + *uri);
  // Built from the same call as the published diagnostics, so both ways give the same list. It is
  // a full report each time, never an "unchanged" one.
  return Reply(Json{{"kind", "full"}, {"items", diagnosticsOf(*document, settings_, encoding_)}});
}

LanguageServer::Reply LanguageServer::codeActions(const Json& params) {
  Fields fields;
  const std::optional<std::string> uri = fields.documentUri(params);
  const std::optional<TextRange> range = fields.range(&params, "range");
  const Json* context = fields.object(&params, "context");
  // All the fields are read before this test, and problem() names the first that failed.
  if (!uri || !range || context == nullptr) return Reply(InvalidParams, fields.problem());
  std::vector<std::string> only;
  if (const Json* kinds = member(*context, "only")) {
    if (!kinds->is_array()) return Reply(InvalidParams, "only: an array is needed");
    for (const Json& kind : *kinds) {
      if (!kind.is_string()) return Reply(InvalidParams, "only: strings are needed");
      only.push_back(kind.get<std::string>());
    }
  }
  Document* document = documentOf(*uri);
  if (document == nullptr) return Reply(InvalidParams, "no open document " + *uri);
  return Reply(codeActionsOf(*document, *uri, range->start.line, range->end.line, only, settings_,
                             encoding_));
}

LanguageServer::Reply LanguageServer::hover(const Json& params) {
  Fields fields;
  const std::optional<std::string> uri = fields.documentUri(params);
  const std::optional<TextPosition> position = fields.position(&params, "position");
  if (!uri || !position) return Reply(InvalidParams, fields.problem());
  Document* document = documentOf(*uri);
  if (document == nullptr) return Reply(InvalidParams, "no open document " + *uri);
  return Reply(hoverOf(*document, *position, settings_, encoding_));
}

LanguageServer::Reply LanguageServer::documentSymbols(const Json& params) {
  Fields fields;
  const std::optional<std::string> uri = fields.documentUri(params);
  if (!uri) return Reply(InvalidParams, fields.problem());
  Document* document = documentOf(*uri);
  if (document == nullptr) return Reply(InvalidParams, "no open document " + *uri);
  return Reply(symbolsOf(*document, encoding_));
}

std::string LanguageServer::exit(const Json& /*params*/) {
  // Only sets a flag, so that runLanguageServer() can leave its loop, close the input and return
  // the exit status.
  exited_ = true;
  return {};
}

std::string LanguageServer::didOpen(const Json& params) {
  Fields fields;
  const Json* textDocument = fields.object(&params, "textDocument");
  const std::optional<std::string> uri = fields.string(textDocument, "uri");
  const std::optional<std::string> text = fields.string(textDocument, "text");
  const std::optional<long long> version = fields.integer(textDocument, "version");
  if (!uri || !text || !version) return fields.problem();
  // Tested before anything is changed: a text that is too large leaves a document already open
  // under this URI as it was.
  if (text->size() > MaxDocumentBytes) {
    return "a document of more than " + std::to_string(MaxDocumentBytes) + " bytes";
  }
  // emplace() keeps an existing entry, so without this a second didOpen for the same URI would
  // leave the old text in place.
  documents_.erase(*uri);
  documents_.emplace(*uri, Document(*text, *version));
  // Nothing is checked here; publishPending() does it once the messages at hand are handled.
  pending_[*uri] = true;
  return {};
}

std::string LanguageServer::didChange(const Json& params) {
  Fields fields;
  const Json* textDocument = fields.object(&params, "textDocument");
  const std::optional<std::string> uri = fields.string(textDocument, "uri");
  const std::optional<long long> version = fields.integer(textDocument, "version");
  const Json* contentChanges = member(params, "contentChanges");
  if (!uri || !version) return fields.problem();
  if (contentChanges == nullptr || !contentChanges->is_array()) {
    return "contentChanges: an array is needed";
  }
  // The changes are all read before the document is touched, so if the third of three is
  // malformed, none is applied.
  std::vector<TextChange> changes;
  for (const Json& change : *contentChanges) {
    std::optional<std::string> text = fields.string(&change, "text");
    std::optional<TextRange> range;
    // A change without a range is valid and is passed on with none; a range that is present but
    // malformed fails the whole notification.
    if (member(change, "range") != nullptr) range = fields.range(&change, "range");
    if (!text || (member(change, "range") != nullptr && !range)) return fields.problem();
    changes.push_back(TextChange{range, std::move(*text)});
  }
  Document* document = documentOf(*uri);
  if (document == nullptr) return "no open document " + *uri;
  std::string problem = document->change(changes, *version, encoding_);
  if (problem.empty()) pending_[*uri] = true;
  return problem;
}

std::string LanguageServer::didClose(const Json& params) {
  Fields fields;
  const std::optional<std::string> uri = fields.documentUri(params);
  if (!uri) return fields.problem();
  if (documents_.erase(*uri) == 0) return "no open document " + *uri;
  // Drops a check still waiting for this document. The empty list is sent directly, since
  // publishPending() passes over documents that are not open.
  pending_.erase(*uri);
  // Its diagnostics go with it.
  send_(jsonText(Json{{"jsonrpc", "2.0"},
                      {"method", "textDocument/publishDiagnostics"},
                      {"params", Json{{"uri", *uri}, {"diagnostics", Json::array()}}}}));
  return {};
}

// Changes nothing: it only reports a malformed message or a URI that is not open.
std::string LanguageServer::didSave(const Json& params) {
  Fields fields;
  const std::optional<std::string> uri = fields.documentUri(params);
  if (!uri) return fields.problem();
  // The text saved is the text already checked.
  return documentOf(*uri) == nullptr ? "no open document " + *uri : std::string();
}

std::string LanguageServer::didChangeConfiguration(const Json& params) {
  const Json* settings = member(params, "settings");
  // Absent settings are a problem, but a null value goes on to takeSettings(), which takes it as
  // nothing set.
  if (settings == nullptr) return "settings: an object is needed";
  return takeSettings(*settings);
}

// Takes the settings either under the server's section or bare. What is valid is applied even when
// other parts are not, and the first problem is returned: {"strict": true, "ignore": ["x", 5]}
// sets strict, and if no rule is named "x", that is the problem reported.
std::string LanguageServer::takeSettings(const Json& json) {
  const Json* section = member(json, SettingsSection);
  const Json& given = section != nullptr ? *section : json;
  if (given.is_null()) return {};  // nothing set
  if (!given.is_object()) return "settings: an object is needed";
  // Starts from the current settings, so a key that is absent keeps its value, and leaves the old
  // ones intact for the comparison below.
  LspSettings settings = settings_;
  std::string problem;
  const auto note = [&problem](std::string what) {
    if (problem.empty()) problem = std::move(what);
  };
  if (const Json* strict = member(given, "strict")) {
    if (strict->is_boolean()) {
      settings.strict = strict->get<bool>();
    } else {
      note("strict: true or false is needed");
    }
  }
  if (const Json* ignore = member(given, "ignore")) {
    // The list given replaces the old one: a rule no longer named in it is shown again.
    settings.check.ignored = RuleSet();
    if (!ignore->is_array()) note("ignore: an array of names is needed");
    // The array itself, never a copy: copying JSON recurses as deep as it
    // nests, and a client's may nest deeper than the stack goes.
    static const Json NoNames = Json::array();
    // Both choices are const Json lvalues, so the conditional expression gives a reference; a
    // temporary in place of NoNames would make it copy.
    for (const Json& name : ignore->is_array() ? *ignore : NoNames) {
      const RuleDescription* rule =
          name.is_string() ? ruleNamed(name.get_ref<const std::string&>()) : nullptr;
      if (rule == nullptr) {
        note(name.is_string() ? "ignore: unknown kind of finding '" +
                                    visibleText(name.get_ref<const std::string&>()) + "'"
                              : "ignore: names of kinds of finding are needed");
      } else if (rule->severity == Severity::Error) {
        note("ignore: '" + std::string(rule->name) + "' is an error, which cannot be ignored");
      } else {
        settings.check.ignored.add(rule->rule);
      }
    }
  }
  // Clients may send the same settings again; only a real difference is worth checking every open
  // document anew.
  const bool changed = settings.strict != settings_.strict ||
                       !sameRules(settings.check.ignored, settings_.check.ignored);
  settings_ = settings;
  if (changed) {
    for (auto& [uri, document] : documents_) {
      document.forgetCheck();
      pending_[uri] = true;
    }
  }
  return problem;
}

// The pointer leads into documents_, so it must not be used after that document is erased or
// replaced.
Document* LanguageServer::documentOf(const std::string& uri) {
  const auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : &found->second;
}

// Sends the diagnostics of each marked document once, however many changes marked it: ten edits
// handled in a row cost one publication. The version sent with them tells the client which text
// they belong to.
void LanguageServer::publishPending() {
  for (const auto& [uri, wanted] : pending_) {
    Document* document = documentOf(uri);
    if (!wanted || document == nullptr) continue;
    send_(jsonText(
        Json{{"jsonrpc", "2.0"},
             {"method", "textDocument/publishDiagnostics"},
             {"params", Json{{"uri", uri},
                             {"version", document->version()},
                             {"diagnostics", diagnosticsOf(*document, settings_, encoding_)}}}}));
  }
  pending_.clear();
}

int runLanguageServer(FileHandle inFd, FileHandle outFd, FileHandle errFd) {
  constexpr std::string_view Program = "vozavav-check";
  // Set by the first write that fails. Later messages are then dropped, the failure is reported
  // once, and the loop below ends.
  bool outputFailed = false;
  LanguageServer server(
      [&](const std::string& body) {
        if (outputFailed) return;
        const std::string message = framedMessage(body);
        if (writeAll(outFd, message.data(), message.size())) return;
        outputFailed = true;
        writeToolError(errFd, Program,
                       "cannot write to the client: " + systemErrorText(lastSystemError()));
      },
      [&](const std::string& line) { writeToolError(errFd, Program, line); });
  MessageReader reader;
  std::vector<char> chunk(std::size_t{64} * 1024);
  // Takes whole messages out of the reader until it has no more, and only then publishes and reads
  // again. Both conditions are tested before each frame, so messages that follow an exit in the
  // same bytes are not handled.
  while (!server.exited() && !outputFailed) {
    LspFrame frame = reader.next();
    if (frame.kind == LspFrame::Kind::Message) {
      server.handle(frame.body);
      continue;
    }
    if (frame.kind == LspFrame::Kind::Dropped) {
      writeToolError(errFd, Program, frame.problem + ": passed over");
      continue;
    }
    // Every message read so far is handled: the documents they changed are
    // checked now, once.
    server.publishPending();
    // Reading may block, so the diagnostics must be sent before it, or the client would wait for
    // them until its next message.
    const std::ptrdiff_t count = readSome(inFd, chunk.data(), chunk.size());
    // Zero is the end of the input and ends the loop without a report; a negative count is an
    // error.
    if (count <= 0) {
      if (count < 0) {
        writeToolError(errFd, Program,
                       "cannot read from the client: " + systemErrorText(lastSystemError()));
      }
      break;
    }
    reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
  }
  closeQuietly(inFd);  // only read from
  // A failed write gives 1 whatever the server's state; the end of the input and a failed read
  // both leave the status to the server.
  return outputFailed ? 1 : server.exitStatus();
}

}  // namespace vozavav
