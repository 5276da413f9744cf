// The DataCenter: its table of script calls, serving mem: URLs and answering posted requests.
#include "app/datacenter.h"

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

DataCenter::DataCenter(platform::UserInterface& ui, const text::CodePage& codePage, audio::AudioPlatform audio)
    : ui_(ui), codePage_(codePage), databases_(ui, codePage), context_{databases_, ui, codePage}, calls_(buildCalls()) {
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

bool DataCenter::acceptsCallFrom(std::string_view url, std::optional<std::string_view> origin,
                                 std::optional<std::string_view> referer,
                                 std::optional<std::string_view> viewPage) const {
  if (!protocol::atAppHost(url)) return false;
  if (origin && *origin != platform::kMemOrigin) return false;
  std::optional<std::string_view> page = referer ? referer : viewPage;
  if (!page) return false;
  return databases_.pagesMayCall(pageNamespace(codePage_.utf8ToAnsi(*page), codePage_));
}

bool DataCenter::isDocumentNamespace(std::string_view url) const {
  std::string ns = pageNamespace(codePage_.utf8ToAnsi(url), codePage_);
  return !ns.empty() && databases_.findDatabase(ns) && !databases_.pagesMayCall(ns);
}

DataCenter::PageLoad DataCenter::routePageLoad(std::string_view url, bool navigation) const {
  if (protocol::atAppHost(url)) {
    if (!isDocumentNamespace(url)) return {.url = std::string(url)};
    if (navigation) return {.movedTo = protocol::documentPageUrl(url)};
    return {.url = std::string(url), .documentAtAppHost = true};
  }
  if (!protocol::atDocumentHost(url)) return {.url = std::string(url)};
  // Never a message box or the namespace dialog for what a document asks.
  std::optional<std::string> appUrl = protocol::appHostUrl(url);
  if (!appUrl || !isDocumentNamespace(*appUrl)) return {};
  return {.url = std::move(*appUrl)};
}

std::string DataCenter::refusedCallAnswer() { return "Error: " + std::string(message::kCallsRefused); }

std::optional<std::string_view> DataCenter::findPage(std::string_view url) {
  auto split = protocol::parseMemUrl(url, codePage_, ui_);
  if (!split) {
    ui_.showMessage(std::string(message::kNotMyScheme) + std::string(url));
    return std::nullopt;
  }
  if (split->namespaceName.empty()) {
    // Nothing is ever registered without a namespace: the user is told, and
    // a file chosen in the dialog is refused for the empty namespace.
    mkfile::Storage* unnamed = nullptr;
    databases_.resolveDatabase("", unnamed);
    ui_.showMessage(message::kEmptyDatabase);
    return std::nullopt;
  }
  std::string qualified = split->namespaceName + "." + split->table;
  mkfile::Storage* database = nullptr;
  if (!databases_.resolveTableName(qualified, database)) return std::nullopt;
  return protocol::findStoredFile(*database, split->table, split->file, codePage_, ui_);
}

}  // namespace vistrel::app
