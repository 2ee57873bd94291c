// A stand-in for the Oracle client library, built for tests only (as
// libclntsh.so): it exports the OCI entry points that the Oracle backend uses,
// logs every call but OCIErrorGet to the file named by FAKE_OCI_LOG, and
// answers as the script named by FAKE_OCI_SCRIPT says.
//
// The script has one rule a line: "CALL N RETURN [ORA [MESSAGE]]". CALL is an
// entry point's name, for OCIAttrSet and OCIAttrGet followed by "." and the
// attribute (OCIAttrSet.CALL_TIMEOUT); N is which call of it, counted from the
// environment's creation, or "*" for every one; RETURN is OCI_ERROR,
// OCI_SUCCESS_WITH_INFO, OCI_NO_DATA, OCI_INVALID_HANDLE or a number; ORA
// puts an error record with that ORA number (and MESSAGE) on the call's error
// handle, while a failure without ORA clears the record. A failing call
// changes nothing. The script is read anew at each OCIEnvCreate.
//
// Unscripted calls succeed, but the fake checks what a real client would
// refuse: a handle that is unknown, freed or of another type; a session begun
// without an attached server, or without user and password for
// OCI_CRED_RDBMS; a statement without a begun session; a query executed with
// iters other than 0 (ORA-24374), any other statement with iters 0
// (ORA-24333). Its own refusals are logged as "-> refused: ...". Freeing an
// environment that still has live handles logs them. The library also logs
// "[loaded]" when it is loaded at all.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "db/oci_api.h"

namespace oci = dbrunner::oci;
using oci::OCIEnv;
using oci::OCIError;
using oci::OCIServer;
using oci::OCISession;
using oci::OCISnapshot;
using oci::OCIStmt;
using oci::OCISvcCtx;
using oci::OraText;
using oci::sb4;
using oci::sword;
using oci::ub2;
using oci::ub4;

namespace {

// One record serves every handle type; each field is used only by the types noted beside it. The
// label is the type name plus a per-type counter, such as "svc1", and is what the log shows in
// place of pointers.
struct Handle {
  ub4 type = 0;
  std::string label;
  bool live = true;
  Handle* env = nullptr;  // the environment it was allocated from
  // Error record (error and environment handles); code 0: none.
  sb4 error_code = 0;
  std::string error_message;
  bool attached = false;      // server
  Handle* server = nullptr;   // service context
  Handle* session = nullptr;  // service context
  bool has_user = false;      // session
  bool has_password = false;
  bool begun = false;
  ub4 call_timeout_ms = 0;  // service context; 0: none
  std::string text;         // statement
  ub4 row_count = 0;        // statement: rows processed by its execute
};

// A scripted answer that waits.
constexpr sword kHang = -1000;

// One parsed script line; `rc` may also be kHang, which makes the call wait as Hang does.
struct Rule {
  std::string call;
  int occurrence = 0;  // 0: every call
  sword rc = oci::OCI_SUCCESS;
  sb4 ora = 0;
  std::string message;
};

// Shared by every entry point for the life of the loaded library. `calls` counts each call name
// since the last LoadScript, with OCIAttrSet and OCIAttrGet keyed per attribute. `labels` numbers
// handles per type. `rows` is the ROW_COUNT given to each successful non-query execute.
struct State {
  // Never shrinks, so a freed handle is still known as freed.
  std::vector<std::unique_ptr<Handle>> handles;
  std::vector<Rule> rules;
  std::map<std::string, int> calls;
  std::map<std::string, int> labels;
  ub4 rows = 1;
  // Set by OCIBreak, from another thread than the call it stops.
  std::atomic<bool> broken{false};
};

// A function-local static, built on first use.
State& GetState() {
  static State state;
  return state;
}

// Opens and closes the file for each line, so every line is written out once Log returns. Nothing
// is logged when FAKE_OCI_LOG is unset or empty.
void Log(const std::string& line) {
  const char* path = std::getenv("FAKE_OCI_LOG");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

// Runs when the library is loaded, before any entry point, so the log shows a load even when no
// call follows.
__attribute__((constructor)) void LogLoaded() { Log("[loaded]"); }

const char* TypeName(ub4 type) {
  switch (type) {
    case oci::OCI_HTYPE_ENV:
      return "env";
    case oci::OCI_HTYPE_ERROR:
      return "err";
    case oci::OCI_HTYPE_SVCCTX:
      return "svc";
    case oci::OCI_HTYPE_STMT:
      return "stm";
    case oci::OCI_HTYPE_SERVER:
      return "srv";
    case oci::OCI_HTYPE_SESSION:
      return "ses";
    default:
      return "unknown";
  }
}

// Gives both the name in log lines and the suffix of rule keys such as "OCIAttrSet.CALL_TIMEOUT";
// an unlisted attribute appears as its decimal number.
std::string AttrName(ub4 attr) {
  switch (attr) {
    case oci::OCI_ATTR_SERVER:
      return "SERVER";
    case oci::OCI_ATTR_SESSION:
      return "SESSION";
    case oci::OCI_ATTR_USERNAME:
      return "USERNAME";
    case oci::OCI_ATTR_PASSWORD:
      return "PASSWORD";
    case oci::OCI_ATTR_STMT_TYPE:
      return "STMT_TYPE";
    case oci::OCI_ATTR_CALL_TIMEOUT:
      return "CALL_TIMEOUT";
    case oci::OCI_ATTR_ROW_COUNT:
      return "ROW_COUNT";
    default:
      return std::to_string(attr);
  }
}

std::string ReturnName(sword rc) {
  switch (rc) {
    case oci::OCI_SUCCESS:
      return "OCI_SUCCESS";
    case oci::OCI_SUCCESS_WITH_INFO:
      return "OCI_SUCCESS_WITH_INFO";
    case oci::OCI_NO_DATA:
      return "OCI_NO_DATA";
    case oci::OCI_ERROR:
      return "OCI_ERROR";
    case oci::OCI_INVALID_HANDLE:
      return "OCI_INVALID_HANDLE";
    default:
      return std::to_string(rc);
  }
}

// Besides the listed names, "HANG" gives kHang; any other word is read as a decimal number, so
// "-2" gives -2.
sword ParseReturn(const std::string& word) {
  for (sword rc : {oci::OCI_SUCCESS, oci::OCI_SUCCESS_WITH_INFO, oci::OCI_NO_DATA, oci::OCI_ERROR,
                   oci::OCI_INVALID_HANDLE}) {
    if (word == ReturnName(rc)) return rc;
  }
  if (word == "HANG") return kHang;
  return static_cast<sword>(std::strtol(word.c_str(), nullptr, 10));
}

// Called at each environment creation. It drops all rules, per-call counts and label counters, so
// labels start again at 1 while earlier handles stay recorded. It also resets the row count to 1
// and clears any pending break.
void LoadScript() {
  State& state = GetState();
  state.rules.clear();
  state.calls.clear();
  state.labels.clear();
  state.rows = 1;
  state.broken = false;
  const char* path = std::getenv("FAKE_OCI_SCRIPT");
  if (path == nullptr || *path == '\0') return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // A line "ROWS N" sets the row count given to later executes instead of adding a rule.
    if (line.starts_with("ROWS ")) {
      fields.ignore(5);
      fields >> state.rows;
      continue;
    }
    Rule rule;
    std::string occurrence;
    std::string rc;
    // A line with fewer than three fields, such as a blank line, is skipped.
    if (!(fields >> rule.call >> occurrence >> rc)) continue;
    rule.occurrence =
        occurrence == "*" ? 0 : static_cast<int>(std::strtol(occurrence.c_str(), nullptr, 10));
    rule.rc = ParseReturn(rc);
    // If ORA is missing, the extraction fails and leaves ora at 0; the stream's failed state then
    // makes the getline below read nothing, so the message stays empty.
    fields >> rule.ora;
    std::getline(fields >> std::ws, rule.message);
    state.rules.push_back(rule);
  }
}

// Tolerates a null handle, as OCIHandleFree passes one; an `ora` of 0 clears the record.
void SetRecord(Handle* handle, sb4 ora, std::string message) {
  if (handle == nullptr) return;
  handle->error_code = ora;
  handle->error_message = std::move(message);
}

// Waits as a call to a server that does not answer, on the service context
// `service`; the call's outcome goes on `record_on`.
sword Hang(const Handle* service, Handle* record_on) {
  // Polls every 10 ms. The checks run in this order: a break first, then the service context's
  // call timeout, then a fixed 20-second limit. With a call timeout of 500, the call returns
  // OCI_ERROR with ORA-03136 after about 500 ms.
  State& state = GetState();
  const auto start = std::chrono::steady_clock::now();
  const ub4 timeout_ms = service != nullptr ? service->call_timeout_ms : 0;
  for (;;) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // exchange() consumes the flag, so one OCIBreak cancels only one wait.
    if (state.broken.exchange(false)) {
      SetRecord(record_on, 1013, "ORA-01013: user requested cancel of current operation");
      return oci::OCI_ERROR;
    }
    if (timeout_ms != 0 && waited.count() >= timeout_ms) {
      SetRecord(record_on, 3136, "ORA-03136: inbound connection timed out");
      return oci::OCI_ERROR;
    }
    if (waited >= std::chrono::seconds(20)) {
      SetRecord(record_on, 3113, "ORA-03113: end-of-file on communication channel");
      return oci::OCI_ERROR;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Counts this call of `call` and returns its scripted answer, putting the
// scripted error record on `record_on`. A call that may wait for the server
// names its service context.
sword Scripted(const std::string& call, Handle* record_on, const Handle* service = nullptr) {
  // The counter rises even when no rule matches, so N counts every call of that name. The first
  // matching rule in file order wins. With rules "OCIStmtExecute 2 OCI_ERROR" and "OCIStmtExecute
  // * OCI_SUCCESS_WITH_INFO", call 1 gets OCI_SUCCESS_WITH_INFO and call 2 gets OCI_ERROR.
  State& state = GetState();
  const int n = ++state.calls[call];
  for (const Rule& rule : state.rules) {
    if (rule.call != call || (rule.occurrence != 0 && rule.occurrence != n)) continue;
    if (rule.rc == kHang) return Hang(service, record_on);
    if (rule.ora != 0) {
      char text[32];
      // With no message given, the number is zero-padded to five digits: 1234 gives "ORA-01234:
      // scripted".
      std::snprintf(text, sizeof text, "ORA-%05d: scripted", static_cast<int>(rule.ora));
      SetRecord(record_on, rule.ora, rule.message.empty() ? text : rule.message);
    } else if (rule.rc != oci::OCI_SUCCESS) {
      SetRecord(record_on, 0, "");
    }
    return rule.rc;
  }
  return oci::OCI_SUCCESS;
}

// A failure the fake itself detects, as a real client would.
sword Refuse(const std::string& line, Handle* error, sb4 ora, const char* message) {
  SetRecord(error, ora, message);
  Log(line + " -> refused: " + message);
  return oci::OCI_ERROR;
}

// Compares against every handle ever allocated. Because their memory is kept, a freed handle's
// address is never handed out again, so a stale pointer is still caught. A freed handle, a handle
// of another type or an unknown pointer all give null.
Handle* Find(const void* pointer, ub4 type) {
  for (const std::unique_ptr<Handle>& handle : GetState().handles) {
    if (handle.get() == pointer)
      return handle->live && handle->type == type ? handle.get() : nullptr;
  }
  return nullptr;
}

std::string Label(const void* pointer) {
  for (const std::unique_ptr<Handle>& handle : GetState().handles) {
    if (handle.get() == pointer) return handle->live ? handle->label : handle->label + "(freed)";
  }
  return pointer == nullptr ? "null" : "unknown";
}

// For example, the third statement handle since the last LoadScript is labelled "stm3".
Handle* NewHandle(ub4 type, Handle* env) {
  State& state = GetState();
  auto handle = std::make_unique<Handle>();
  handle->type = type;
  handle->env = env;
  handle->label = TypeName(type) + std::to_string(++state.labels[TypeName(type)]);
  state.handles.push_back(std::move(handle));
  return state.handles.back().get();
}

// Sets no error record, since the caller's error handle may be the very thing that was invalid.
sword InvalidHandle(const std::string& line) {
  Log(line + " -> refused: OCI_INVALID_HANDLE");
  return oci::OCI_INVALID_HANDLE;
}

// Logs `line` with the scripted answer when that is not success.
sword Answer(const std::string& line, sword rc) {
  Log(rc == oci::OCI_SUCCESS ? line : line + " -> " + ReturnName(rc));
  return rc;
}

// OCI_SUCCESS_WITH_INFO counts as success, so the call's effect on handle state still applies.
bool Succeeded(sword rc) { return rc == oci::OCI_SUCCESS || rc == oci::OCI_SUCCESS_WITH_INFO; }

// Takes exactly `size` bytes; the text need not end in a NUL.
std::string Quoted(const void* text, std::size_t size) {
  return "\"" + std::string(static_cast<const char*>(text), size) + "\"";
}

// OCI_ATTR_STMT_TYPE by the first word, as the client finds it.
ub2 StatementType(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::string word;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++]))));
  }
  static const std::map<std::string, ub2> kTypes = {
      {"SELECT", 1}, {"WITH", 1},  {"UPDATE", 2}, {"DELETE", 3},  {"INSERT", 4}, {"CREATE", 5},
      {"DROP", 6},   {"ALTER", 7}, {"BEGIN", 8},  {"DECLARE", 9}, {"MERGE", 16}};
  const auto it = kTypes.find(word);
  return it == kTypes.end() ? 0 : it->second;
}

}  // namespace

extern "C" {

sword OCIEnvCreate(OCIEnv** envhpp, ub4 mode, void* /*ctxp*/,
                   void* (* /*malocfp*/)(void*, std::size_t),
                   void* (* /*ralocfp*/)(void*, void*, std::size_t),
                   void (* /*mfreefp*/)(void*, void*), std::size_t /*xtramemsz*/,
                   void** /*usrmempp*/) {
  // Reloading here makes each environment start from fresh call counts, so N in a rule counts from
  // this creation.
  LoadScript();
  Handle* env = NewHandle(oci::OCI_HTYPE_ENV, nullptr);
  // The environment counts as its own parent, so Find and OCIErrorGet accept it as an environment
  // handle.
  env->env = env;
  const sword rc = Scripted("OCIEnvCreate", env);
  // As the client does, a failed create may still hand out the environment.
  *envhpp = rc == oci::OCI_INVALID_HANDLE ? nullptr : reinterpret_cast<OCIEnv*>(env);
  if (rc == oci::OCI_INVALID_HANDLE) env->live = false;
  return Answer("OCIEnvCreate(mode=" + std::to_string(mode) + ") = " + env->label, rc);
}

sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, std::size_t /*xtramem_sz*/,
                     void** /*usrmempp*/) {
  std::string line = "OCIHandleAlloc(" + Label(parenth) + ", " + TypeName(type) + ")";
  Handle* env = Find(parenth, oci::OCI_HTYPE_ENV);
  // The parent must be a live environment; another environment or an unnamed type is refused.
  if (env == nullptr || type == oci::OCI_HTYPE_ENV || std::string(TypeName(type)) == "unknown") {
    return InvalidHandle(line);
  }
  const sword rc = Scripted("OCIHandleAlloc", env);
  if (!Succeeded(rc)) return Answer(line, rc);
  Handle* handle = NewHandle(type, env);
  *hndlpp = handle;
  return Answer(line + " = " + handle->label, rc);
}

sword OCIHandleFree(void* hndlp, ub4 type) {
  std::string line = "OCIHandleFree(" + Label(hndlp) + ")";
  Handle* handle = Find(hndlp, type);
  // Statement handles are refused here; they end only through OCIStmtRelease.
  if (handle == nullptr || type == oci::OCI_HTYPE_STMT) return InvalidHandle(line);
  // There is no error handle among the parameters, so a scripted record has nowhere to go.
  const sword rc = Scripted("OCIHandleFree", nullptr);
  if (!Succeeded(rc)) return Answer(line, rc);
  // Marked freed before the scan, so an environment does not list itself.
  handle->live = false;
  if (type == oci::OCI_HTYPE_ENV) {
    std::string still_live;
    // Freeing an environment also frees every live handle allocated from it and names them, giving
    // for example "OCIHandleFree(env1) with live handles: err1 svc1".
    for (const std::unique_ptr<Handle>& other : GetState().handles) {
      if (other->live && other->env == handle) {
        other->live = false;
        still_live += " " + other->label;
      }
    }
    if (!still_live.empty()) line += " with live handles:" + still_live;
  }
  return Answer(line, rc);
}

sword OCIErrorGet(void* hndlp, ub4 recordno, OraText* /*sqlstate*/, sb4* errcodep, OraText* bufp,
                  ub4 bufsiz, ub4 type) {
  const Handle* handle = Find(hndlp, type);
  if (handle == nullptr || (type != oci::OCI_HTYPE_ERROR && type != oci::OCI_HTYPE_ENV)) {
    return InvalidHandle("OCIErrorGet(" + Label(hndlp) + ")");
  }
  // Only record 1 exists, and it is not cleared by reading it. A code of 0 means no record and
  // gives OCI_NO_DATA.
  if (recordno != 1 || handle->error_code == 0) return oci::OCI_NO_DATA;
  *errcodep = handle->error_code;
  if (bufp != nullptr && bufsiz > 0) {
    // Truncates to bufsiz - 1 bytes plus a NUL: with bufsiz 10, nine characters are copied.
    const std::size_t n = std::min<std::size_t>(handle->error_message.size(), bufsiz - 1);
    std::memcpy(bufp, handle->error_message.data(), n);
    bufp[n] = '\0';
  }
  return oci::OCI_SUCCESS;
}

sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype,
                 OCIError* errhp) {
  std::string line = "OCIAttrSet(" + Label(trgthndlp) + ", " + AttrName(attrtype) + ", ";
  Handle* target = Find(trgthndlp, trghndltyp);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  Handle* value_handle = nullptr;
  // Each attribute checks the type of its target. SERVER and SESSION must name a live handle of
  // the matching type and be set on a service context. CALL_TIMEOUT needs exactly a ub4. Any other
  // attribute is refused.
  switch (attrtype) {
    case oci::OCI_ATTR_SERVER:
    case oci::OCI_ATTR_SESSION:
      line += Label(attributep) + ")";
      value_handle = Find(attributep, attrtype == oci::OCI_ATTR_SERVER ? oci::OCI_HTYPE_SERVER
                                                                       : oci::OCI_HTYPE_SESSION);
      if (value_handle == nullptr || trghndltyp != oci::OCI_HTYPE_SVCCTX) target = nullptr;
      break;
    case oci::OCI_ATTR_USERNAME:
    case oci::OCI_ATTR_PASSWORD:
      line += Quoted(attributep, size) + ")";
      if (trghndltyp != oci::OCI_HTYPE_SESSION) target = nullptr;
      break;
    case oci::OCI_ATTR_CALL_TIMEOUT:
      line += std::to_string(*static_cast<const ub4*>(attributep)) + ")";
      if (trghndltyp != oci::OCI_HTYPE_SVCCTX || size != sizeof(ub4)) target = nullptr;
      break;
    default:
      line += "?)";
      target = nullptr;
  }
  if (target == nullptr || error == nullptr) return InvalidHandle(line);
  // The rule key carries the attribute, for example "OCIAttrSet.USERNAME".
  const sword rc = Scripted("OCIAttrSet." + AttrName(attrtype), error);
  if (!Succeeded(rc)) return Answer(line, rc);
  if (attrtype == oci::OCI_ATTR_SERVER) target->server = value_handle;
  if (attrtype == oci::OCI_ATTR_SESSION) target->session = value_handle;
  // Only the presence of user name and password is kept; their values appear only in the log line.
  if (attrtype == oci::OCI_ATTR_USERNAME) target->has_user = true;
  if (attrtype == oci::OCI_ATTR_PASSWORD) target->has_password = true;
  if (attrtype == oci::OCI_ATTR_CALL_TIMEOUT) {
    target->call_timeout_ms = *static_cast<const ub4*>(attributep);
  }
  return Answer(line, rc);
}

sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* /*sizep*/,
                 ub4 attrtype, OCIError* errhp) {
  std::string line = "OCIAttrGet(" + Label(trgthndlp) + ", " + AttrName(attrtype) + ")";
  const Handle* target = Find(trgthndlp, trghndltyp);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  // Only statement handles are accepted, and only STMT_TYPE or ROW_COUNT.
  if (target == nullptr || error == nullptr || trghndltyp != oci::OCI_HTYPE_STMT ||
      (attrtype != oci::OCI_ATTR_STMT_TYPE && attrtype != oci::OCI_ATTR_ROW_COUNT)) {
    return InvalidHandle(line);
  }
  const sword rc = Scripted("OCIAttrGet." + AttrName(attrtype), error);
  if (!Succeeded(rc)) return Answer(line, rc);
  // Gives the count stored by the statement's last successful non-query execute, and 0 before any
  // such execute.
  if (attrtype == oci::OCI_ATTR_ROW_COUNT) {
    *static_cast<ub4*>(attributep) = target->row_count;
    return Answer(line + " = " + std::to_string(target->row_count), rc);
  }
  // Computed anew from the statement text at each call and written as a ub2.
  const ub2 type = StatementType(target->text);
  *static_cast<ub2*>(attributep) = type;
  return Answer(line + " = " + std::to_string(type), rc);
}

sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblink_len,
                      ub4 mode) {
  const std::string line = "OCIServerAttach(" + Label(srvhp) + ", " +
                           Quoted(dblink, static_cast<std::size_t>(dblink_len)) +
                           ", mode=" + std::to_string(mode) + ")";
  Handle* server = Find(srvhp, oci::OCI_HTYPE_SERVER);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  // A second attach on an attached server is refused as an invalid handle, not with an error
  // record.
  if (server == nullptr || error == nullptr || server->attached) return InvalidHandle(line);
  const sword rc = Scripted("OCIServerAttach", error);
  if (Succeeded(rc)) server->attached = true;
  return Answer(line, rc);
}

sword OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4 /*mode*/) {
  const std::string line = "OCIServerDetach(" + Label(srvhp) + ")";
  Handle* server = Find(srvhp, oci::OCI_HTYPE_SERVER);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  if (server == nullptr || error == nullptr) return InvalidHandle(line);
  if (!server->attached) return Refuse(line, error, 24327, "ORA-24327: not attached");
  const sword rc = Scripted("OCIServerDetach", error);
  if (Succeeded(rc)) server->attached = false;
  return Answer(line, rc);
}

sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt, ub4 mode) {
  const std::string line = "OCISessionBegin(" + Label(svchp) + ", " + Label(usrhp) + ", " +
                           (credt == oci::OCI_CRED_RDBMS ? "RDBMS"
                            : credt == oci::OCI_CRED_EXT ? "EXT"
                                                         : "?") +
                           ", mode=" + std::to_string(mode) + ")";
  Handle* service = Find(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  Handle* session = Find(usrhp, oci::OCI_HTYPE_SESSION);
  if (service == nullptr || error == nullptr || session == nullptr) return InvalidHandle(line);
  // The service context must carry a server that is still live and attached. EXT credentials skip
  // the user-name and password check below.
  if (service->server == nullptr || !service->server->live || !service->server->attached) {
    return Refuse(line, error, 24327, "ORA-24327: no attached server");
  }
  if (credt == oci::OCI_CRED_RDBMS && (!session->has_user || !session->has_password)) {
    return Refuse(line, error, 1005, "ORA-01005: no user name or password");
  }
  // Passing the service lets a HANG rule honour its call timeout.
  const sword rc = Scripted("OCISessionBegin", error, service);
  if (Succeeded(rc)) session->begun = true;
  return Answer(line, rc);
}

sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 /*mode*/) {
  const std::string line = "OCISessionEnd(" + Label(svchp) + ", " + Label(usrhp) + ")";
  Handle* service = Find(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  Handle* session = Find(usrhp, oci::OCI_HTYPE_SESSION);
  if (service == nullptr || error == nullptr || session == nullptr) return InvalidHandle(line);
  if (!session->begun) return Refuse(line, error, 3114, "ORA-03114: session not begun");
  const sword rc = Scripted("OCISessionEnd", error);
  if (Succeeded(rc)) session->begun = false;
  return Answer(line, rc);
}

sword OCIStmtPrepare2(OCISvcCtx* svchp, OCIStmt** stmthp, OCIError* errhp, const OraText* stmttext,
                      ub4 stmt_len, const OraText* key, ub4 /*keylen*/, ub4 language, ub4 mode) {
  const std::string text(reinterpret_cast<const char*>(stmttext), stmt_len);
  const std::string line = "OCIStmtPrepare2(" + Label(svchp) + ", \"" + text +
                           "\", syntax=" + std::to_string(language) +
                           ", mode=" + std::to_string(mode) + ")";
  Handle* service = Find(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  // Any non-null key is refused.
  if (service == nullptr || error == nullptr || key != nullptr) return InvalidHandle(line);
  if (service->session == nullptr || !service->session->begun) {
    return Refuse(line, error, 3114, "ORA-03114: no session");
  }
  const sword rc = Scripted("OCIStmtPrepare2", error);
  if (!Succeeded(rc)) return Answer(line, rc);
  // The statement belongs to the service context's environment, so freeing that environment lists
  // it if it is still unreleased.
  Handle* stmt = NewHandle(oci::OCI_HTYPE_STMT, service->env);
  stmt->text = text;
  *stmthp = reinterpret_cast<OCIStmt*>(stmt);
  return Answer(line + " = " + stmt->label, rc);
}

sword OCIStmtRelease(OCIStmt* stmthp, OCIError* errhp, const OraText* /*key*/, ub4 /*keylen*/,
                     ub4 /*mode*/) {
  const std::string line = "OCIStmtRelease(" + Label(stmthp) + ")";
  Handle* stmt = Find(stmthp, oci::OCI_HTYPE_STMT);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  if (stmt == nullptr || error == nullptr) return InvalidHandle(line);
  const sword rc = Scripted("OCIStmtRelease", error);
  if (Succeeded(rc)) stmt->live = false;
  return Answer(line, rc);
}

sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot* /*snap_in*/, OCISnapshot* /*snap_out*/, ub4 mode) {
  const std::string line =
      "OCIStmtExecute(" + Label(svchp) + ", " + Label(stmtp) + ", iters=" + std::to_string(iters) +
      ", rowoff=" + std::to_string(rowoff) + ", mode=" + std::to_string(mode) + ")";
  Handle* service = Find(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* stmt = Find(stmtp, oci::OCI_HTYPE_STMT);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || stmt == nullptr || error == nullptr) return InvalidHandle(line);
  if (service->session == nullptr || !service->session->begun) {
    return Refuse(line, error, 3114, "ORA-03114: no session");
  }
  // Mirrors the client's iteration rule: a query must use 0 iterations and any other statement at
  // least 1.
  const bool query = StatementType(stmt->text) == oci::OCI_STMT_SELECT;
  if (query && iters != 0) return Refuse(line, error, 24374, "ORA-24374: define not done");
  if (!query && iters == 0) return Refuse(line, error, 24333, "ORA-24333: zero iteration count");
  const sword rc = Scripted("OCIStmtExecute", error, service);
  // A failed execute keeps the earlier row count.
  if (Succeeded(rc) && !query) stmt->row_count = GetState().rows;
  return Answer(line, rc);
}

sword OCITransCommit(OCISvcCtx* svchp, OCIError* errhp, ub4 flags) {
  const std::string line =
      "OCITransCommit(" + Label(svchp) + ", flags=" + std::to_string(flags) + ")";
  Handle* service = Find(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || error == nullptr) return InvalidHandle(line);
  // No transaction state is tracked; the outcome comes only from the script, and a HANG rule waits
  // under the service context's call timeout.
  return Answer(line, Scripted("OCITransCommit", error, service));
}

sword OCITransRollback(OCISvcCtx* svchp, OCIError* errhp, ub4 flags) {
  const std::string line =
      "OCITransRollback(" + Label(svchp) + ", flags=" + std::to_string(flags) + ")";
  Handle* service = Find(svchp, oci::OCI_HTYPE_SVCCTX);
  Handle* error = Find(errhp, oci::OCI_HTYPE_ERROR);
  if (service == nullptr || error == nullptr) return InvalidHandle(line);
  return Answer(line, Scripted("OCITransRollback", error, service));
}

// Called from another thread while a call may wait: it touches no state but
// the flag, and logs.
sword OCIBreak(void* hndlp, OCIError* errhp) {
  // Null arguments are refused without logging. The flag stays set until a waiting Hang consumes
  // it or the next LoadScript clears it.
  if (hndlp == nullptr || errhp == nullptr) return oci::OCI_INVALID_HANDLE;
  GetState().broken = true;
  Log("OCIBreak(" + Label(hndlp) + ")");
  return oci::OCI_SUCCESS;
}

}  // extern "C"

// The exports have exactly the types the backend resolves them as.
static_assert(std::is_same_v<decltype(OCIEnvCreate), oci::OCIEnvCreateFn>);
static_assert(std::is_same_v<decltype(OCIHandleAlloc), oci::OCIHandleAllocFn>);
static_assert(std::is_same_v<decltype(OCIHandleFree), oci::OCIHandleFreeFn>);
static_assert(std::is_same_v<decltype(OCIErrorGet), oci::OCIErrorGetFn>);
static_assert(std::is_same_v<decltype(OCIAttrSet), oci::OCIAttrSetFn>);
static_assert(std::is_same_v<decltype(OCIAttrGet), oci::OCIAttrGetFn>);
static_assert(std::is_same_v<decltype(OCIServerAttach), oci::OCIServerAttachFn>);
static_assert(std::is_same_v<decltype(OCIServerDetach), oci::OCIServerDetachFn>);
static_assert(std::is_same_v<decltype(OCISessionBegin), oci::OCISessionBeginFn>);
static_assert(std::is_same_v<decltype(OCISessionEnd), oci::OCISessionEndFn>);
static_assert(std::is_same_v<decltype(OCIStmtPrepare2), oci::OCIStmtPrepare2Fn>);
static_assert(std::is_same_v<decltype(OCIStmtRelease), oci::OCIStmtReleaseFn>);
static_assert(std::is_same_v<decltype(OCIStmtExecute), oci::OCIStmtExecuteFn>);
static_assert(std::is_same_v<decltype(OCITransCommit), oci::OCITransCommitFn>);
static_assert(std::is_same_v<decltype(OCITransRollback), oci::OCITransRollbackFn>);
static_assert(std::is_same_v<decltype(OCIBreak), oci::OCIBreakFn>);
