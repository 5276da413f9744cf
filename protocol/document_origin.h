// The origins pages are shown from. The application's own pages share
// mem://vistrel; the pages of each datafile opened as data (a user's
// document) are shown from an origin of their own, so that the browser keeps
// them apart from the application's pages and from each other:
//
//   mem://vistrel/NAMESPACE/FILE  ->  mem://doc-HEX/NAMESPACE/FILE
//
// HEX is the namespace as written in the URL, lower-cased, in hex digits (a
// valid host for any namespace). The table form maps the same way. A document
// host is one label, no subdomain of the application's host nor of another
// document's: no page can join another's origin through document.domain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/web_answer.h"

namespace vistrel::protocol {

inline constexpr std::string_view kDocumentHostPrefix = "doc-";

// The host a namespace's documents are shown from.
std::string documentHost(std::string_view ns);

// Whether the URL lies at the application's own host, mem://vistrel/
// (letter case ignored).
bool atAppHost(std::string_view url);

// Whether the URL lies at a document host (any namespace's).
bool atDocumentHost(std::string_view url);

// The same page at its namespace's document host; nothing for a URL that is
// not at the application's host or names no namespace.
std::optional<std::string> documentPageUrl(std::string_view appUrl);

// A URL at a document host, as the application's host names the same file;
// nothing when the host is not the document host of the URL's own namespace.
std::optional<std::string> appHostUrl(std::string_view documentUrl);

// The answer that sends a frame or window on to `url`: a small page that
// moves on at once.
platform::WebAnswer movedPageAnswer(std::string_view url);

// Marks an answer whose bytes must never run as a page of the application's
// origin: shown as a page, they are sandboxed (no script, an origin of
// their own); fetched, they read as usual.
void keepFromShowing(platform::ResponseHead& head);

// The policy every answer at a document host carries: its pages run their own
// scripts in their own origin, but open no windows, never move the top
// window, and take scripts, styles and frames only from their own host, none
// of the application's.
inline constexpr std::string_view kDocumentPolicy =
    "sandbox allow-scripts allow-same-origin allow-forms allow-modals allow-downloads; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' blob:; style-src 'self' 'unsafe-inline' blob: data:; "
    "frame-src 'self' blob: data:; object-src 'none'";
void keepInDocumentOrigin(platform::ResponseHead& head);

}  // namespace vistrel::protocol
