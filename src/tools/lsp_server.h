// vozavav-check as a language server: the Language Server Protocol 3.17 over
// a pair of streams, for an editor that shows the checker's findings in a
// definition file as it is edited, offers its fixes, tells what the table
// file holds from a line, and outlines the categories and their units.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "lsp_document.h"
#include "lsp_features.h"
#include "lsp_position.h"
#include "system_io.h"

namespace vozavav {

// The server, one message at a time: it reads each message body it is given,
// answers requests through `send` and tells through `log`, in one line each,
// of what it cannot take from a notification. Requests before "initialize"
// get the error ServerNotInitialized (-32002), and those after "shutdown"
// InvalidRequest; an unknown request gets MethodNotFound, and an unknown
// notification is passed over. A body that is not JSON gets ParseError, one
// that is no request or notification InvalidRequest, and a request whose
// parameters lack a field or have one of the wrong type InvalidParams.
class LanguageServer {
 public:
  using Send = std::function<void(const std::string& body)>;
  using Log = std::function<void(const std::string& line)>;

  LanguageServer(Send send, Log log) : send_(std::move(send)), log_(std::move(log)) {}

  // Handles one message body.
  void handle(std::string_view body);

  // Publishes the diagnostics of each open document that changed since its
  // last were published, or whose settings did: called when the messages
  // read so far are handled, so that changes that come together are checked
  // once.
  void publishPending();

  // Whether the client has sent "exit".
  bool exited() const { return exited_; }

  // The exit status: 0 once the client has asked for "shutdown", 1 otherwise.
  int exitStatus() const { return shutdown_ ? 0 : 1; }

 private:
  struct Reply;
  using Request = Reply (LanguageServer::*)(const nlohmann::json& params);
  using Notification = std::string (LanguageServer::*)(const nlohmann::json& params);

  void handleRequest(const nlohmann::json& id, const std::string& method,
                     const nlohmann::json& params);
  void handleNotification(const std::string& method, const nlohmann::json& params);
  void sendError(const nlohmann::json& id, int code, const std::string& message);

  Reply initialize(const nlohmann::json& params);
  Reply shutdown(const nlohmann::json& params);
  Reply pullDiagnostics(const nlohmann::json& params);
  Reply codeActions(const nlohmann::json& params);
  Reply hover(const nlohmann::json& params);
  Reply documentSymbols(const nlohmann::json& params);

  std::string exit(const nlohmann::json& params);
  std::string didOpen(const nlohmann::json& params);
  std::string didChange(const nlohmann::json& params);
  std::string didClose(const nlohmann::json& params);
  std::string didSave(const nlohmann::json& params);
  std::string didChangeConfiguration(const nlohmann::json& params);

  // Takes the settings of `json`, as initializationOptions or a
  // configuration change gives them: {"ignore": [NAME...], "strict": BOOL},
  // or such an object as the member "vozavav-check" of `json`. A setting left
  // out keeps its value (a client may send an empty object, or null, when it
  // has none). The document checks are redone when they change. Returns what
  // could not be taken, or nothing.
  std::string takeSettings(const nlohmann::json& json);

  // The open document that the parameters name, or nullptr.
  Document* documentOf(const std::string& uri);

  Send send_;
  Log log_;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
  PositionEncoding encoding_ = PositionEncoding::Utf16;
  LspSettings settings_;
  std::map<std::string, Document> documents_;
  std::map<std::string, bool> pending_;  // URIs whose diagnostics are to be published
};

// Runs the server over `inFd`, which it reads in turn, and `outFd`, which
// gets nothing but protocol messages; what it cannot take is told on `errFd`,
// one line each. Ends at "exit", at the end of `inFd`, or when `outFd` cannot
// be written. Returns the exit status: 0 when the client asked for
// "shutdown" first, 1 otherwise.
int runLanguageServer(FileHandle inFd, FileHandle outFd, FileHandle errFd);

}  // namespace vozavav
