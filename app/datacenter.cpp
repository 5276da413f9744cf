// The DataCenter: its table of script calls, serving mem: URLs and answering posted requests.
#include "app/datacenter.h"

#include "platform/log.h"
#include "platform/mem_scheme_name.h"
#include "platform/user_interface.h"
#include "protocol/document_origin.h"
#include "protocol/mem_url.h"
#include "protocol/stored_file.h"
#include "script/database_calls.h"
#include "script/host_calls.h"
#include "script/row_calls.h"
#include "script/table_calls.h"
#include "text/codepage.h"

namespace vistrel::app {

namespace {

constexpr std::string_view kBlobScheme = "blob:";

// What a quiet page load would have told the user goes to the diagnostic
// log; it asks the user nothing. The window is the user interface's own.
class LoggedMessages final : public platform::UserInterface {
 public:
  LoggedMessages(platform::UserInterface& ui, const text::CodePage& codePage) : ui_(ui), codePage_(codePage) {}

  void showMessage(std::string_view text) override {
    platform::logDiagnostic("not shown: " + codePage_.ansiToUtf8(text));
  }
  std::string askOpenFileName(std::string_view, std::string_view, std::string_view) override { return {}; }
  std::string askSaveFileName(std::string_view, std::string_view, std::string_view) override { return {}; }
  std::string caption() const override { return ui_.caption(); }
  void setCaption(std::string_view caption) override { ui_.setCaption(caption); }
  platform::WindowState windowState() const override { return ui_.windowState(); }
  void setWindowState(platform::WindowState state) override { ui_.setWindowState(state); }
  void requestClose() override { ui_.requestClose(); }
  std::string programPath() const override { return ui_.programPath(); }

 private:
  platform::UserInterface& ui_;
  const text::CodePage& codePage_;
};

}  // namespace

DataCenter::DataCenter(platform::UserInterface& ui, const text::CodePage& codePage, audio::AudioPlatform audio)
    : ui_(ui),
      codePage_(codePage),
      log_(std::make_unique<LoggedMessages>(ui, codePage)),
      databases_(ui, codePage),
      context_{databases_, ui, codePage},
      calls_(buildCalls()) {
  startAudio(std::move(audio));
}

DataCenter::~DataCenter() { finish(); }

bool DataCenter::finish() {
  stopAudio();
  return databases_.closeAllDatabases();
}

std::vector<script::Call> DataCenter::buildCalls() {
  // In dispatch order; a call without a handler answers the receipt text.
  return {
      {"sql_update", [this](const Json::Value& r) { return script::sqlUpdate(r, context_); }},
      {"data_closeDB", [this](const Json::Value& r) { return script::dataClosedb(r, context_); }},
      {"data_saveDB", [this](const Json::Value& r) { return script::dataSavedb(r, context_); }},
      {"sql_insert", [this](const Json::Value& r) { return script::sqlInsert(r, context_); }},
      {"sql_delete", [this](const Json::Value& r) { return script::sqlDelete(r, context_); }},
      {"sql_query", [this](const Json::Value& r) { return script::sqlQuery(r, context_); }},
      {"sysutil_appid", [this](const Json::Value& r) { return script::sysutilAppid(r, context_); }},
      {"sysutil_copyfile", [this](const Json::Value& r) { return script::sysutilCopyfile(r, context_); }},
      {"sysutil_appexit", [this](const Json::Value& r) { return script::sysutilAppexit(r, context_); }},
      {"sysutil_appoutput", [this](const Json::Value& r) { return script::sysutilAppoutput(r, context_); }},
      {"sysutil_apppath", [this](const Json::Value& r) { return script::sysutilApppath(r, context_); }},
      {"sysutil_appscreen", [this](const Json::Value& r) { return script::sysutilAppscreen(r, context_); }},
      {"sysutil_appcaption", [this](const Json::Value& r) { return script::sysutilAppcaption(r, context_); }},
      {"sysutil_getCaption", [this](const Json::Value& r) { return script::sysutilGetCaption(r, context_); }},
      {"cf_request", nullptr},
      {"data_loaddb", [this](const Json::Value& r) { return script::dataLoaddb(r, context_); }},
      {"data_addfile", [this](const Json::Value& r) { return script::dataAddfile(r, context_); }},
      {"sql_create", [this](const Json::Value& r) { return script::sqlCreate(r, context_); }},
      {"mediaplay", [this](const Json::Value& r) { return mediaPlay(r); }},
  };
}

std::string DataCenter::processPostedData(std::string body) {
  return script::processPostedData(std::move(body), calls_, codePage_);
}

bool DataCenter::handleRequest(std::string_view url, std::string body, std::string& response) {
  if (body.empty()) {
    std::optional<std::string_view> page = findPage(url);
    if (!page) return false;
    response.assign(page->data(), page->size());
    return true;
  }
  response = codePage_.ansiToUtf8(processPostedData(std::move(body)));
  return true;
}

namespace {

// The namespace of the datafile a page URL is served from (the DATABASE of
// the table form), or empty when it is not one of our page URLs.
std::string pageNamespace(std::string_view url, const text::CodePage& codePage) {
  std::string lower = codePage.lowerAnsi(url);
  if (lower.rfind(protocol::kMemUrlPrefix, 0) != 0) return {};
  std::string_view rest = std::string_view(lower).substr(protocol::kMemUrlPrefix.size());
  std::string_view tableForm = protocol::kTableFormPrefix.substr(protocol::kMemUrlPrefix.size());
  if (rest.rfind(tableForm, 0) == 0) rest.remove_prefix(tableForm.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};  // a page always lies inside a namespace
  return std::string(text::trimBlanks(rest.substr(0, slash)));
}

}  // namespace

DataCenter::Requester DataCenter::requester(std::optional<std::string_view> origin,
                                            std::optional<std::string_view> referer,
                                            std::optional<std::string_view> viewPage) const {
  if (origin && *origin != platform::kMemOrigin) return Requester::Foreign;  // a document's host, "null", any other
  std::optional<std::string_view> page = referer ? referer : viewPage;
  if (!page) return Requester::Unknown;
  // A worker made from a blob names the blob: it is its maker's origin's.
  std::string_view maker = page->starts_with(kBlobScheme) ? page->substr(kBlobScheme.size()) : *page;
  if (protocol::atDocumentHost(maker) || isDocumentNamespace(maker)) return Requester::Foreign;
  // A page at no host of ours, or of a namespace no trusted datafile holds, is not the application's.
  return databases_.pagesMayCall(pageNamespace(codePage_.utf8ToAnsi(*page), codePage_)) ? Requester::AppPage
                                                                                        : Requester::Unknown;
}

bool DataCenter::acceptsCallFrom(std::string_view url, std::optional<std::string_view> origin,
                                 std::optional<std::string_view> referer,
                                 std::optional<std::string_view> viewPage) const {
  return protocol::atAppHost(url) && requester(origin, referer, viewPage) == Requester::AppPage;
}

bool DataCenter::isDocumentNamespace(std::string_view url) const {
  std::string ns = pageNamespace(codePage_.utf8ToAnsi(url), codePage_);
  return !ns.empty() && databases_.findDatabase(ns) && !databases_.pagesMayCall(ns);
}

DataCenter::PageLoad DataCenter::routePageLoad(std::string_view url, bool navigation,
                                               std::optional<std::string_view> origin,
                                               std::optional<std::string_view> referer,
                                               std::optional<std::string_view> viewPage) const {
  if (protocol::atAppHost(url)) {
    Requester from = requester(origin, referer, viewPage);
    // The view's page speaks for a load that names no page only when it is
    // the page loaded: a document framed in it may leave its Referer out.
    if (from == Requester::AppPage && !referer && viewPage != url) from = Requester::Unknown;
    bool document = isDocumentNamespace(url);
    if (document && navigation) return {.movedTo = protocol::documentPageUrl(url)};
    // The application's files, and a document's read as bytes, are for the application's pages alone.
    if (from == Requester::Foreign) return {};
    return {.url = std::string(url), .documentAtAppHost = document, .tellUser = from == Requester::AppPage};
  }
  // A user name, a port or any other host: never a page of ours.
  if (!protocol::atDocumentHost(url)) return {};
  // Never a message box or the namespace dialog for what a document asks.
  std::optional<std::string> appUrl = protocol::appHostUrl(url);
  if (!appUrl || !isDocumentNamespace(*appUrl)) return {};
  return {.url = std::move(*appUrl)};
}

std::string DataCenter::refusedCallAnswer() { return "Error: " + std::string(message::kCallsRefused); }

DataCenter::QuietPageLoads::QuietPageLoads(DataCenter& center, bool quiet) : center_(center), quiet_(quiet) {
  if (quiet_) ++center_.quietPageLoads_;
}

DataCenter::QuietPageLoads::~QuietPageLoads() {
  if (quiet_) --center_.quietPageLoads_;
}

void DataCenter::tell(std::string_view text) { pageLoadUi().showMessage(text); }

std::optional<std::string_view> DataCenter::findPage(std::string_view url) {
  const bool quiet = quietPageLoads_ > 0;
  platform::UserInterface& ui = pageLoadUi();
  auto split = protocol::parseMemUrl(url, codePage_, ui);
  if (!split) {
    ui.showMessage(std::string(message::kNotMyScheme) + std::string(url));
    return std::nullopt;
  }
  if (split->namespaceName.empty()) {
    // Nothing is ever registered without a namespace: the user is told, and
    // a file chosen in the dialog is refused for the empty namespace.
    mkfile::Storage* unnamed = nullptr;
    if (!quiet) databases_.resolveDatabase("", unnamed);
    ui.showMessage(message::kEmptyDatabase);
    return std::nullopt;
  }
  std::string qualified = split->namespaceName + "." + split->table;
  mkfile::Storage* database = nullptr;
  if (quiet ? !databases_.findTableName(qualified, database) : !databases_.resolveTableName(qualified, database)) {
    if (quiet) ui.showMessage("no datafile holds the namespace of " + std::string(url));
    return std::nullopt;
  }
  return protocol::findStoredFile(*database, split->table, split->file, codePage_, ui);
}

}  // namespace vistrel::app
