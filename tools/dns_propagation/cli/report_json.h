// A finished lookup as a JSON value, and the two ways dnsprop writes one: a
// document as the store writes it, or one line of newline-delimited JSON.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "tools/dns_propagation/job.h"

namespace dns_propagation::cli {

// The version of the document's shape (docs/schema/): within one version
// members are only ever added; a member removed, renamed or given another
// meaning, or a new failure code, is a new version.
inline constexpr int JSON_SCHEMA_VERSION = 1;

// The run as a JSON value: schema_version, checked_at (when the answers were
// in), domain, type, results, verdict, expected and authoritative
// (README.md describes every member).
nlohmann::ordered_json to_json(const Run& run);

// The run's "verdict" member alone: consistent, headline, detail, groups,
// summary, answered, asked, all_current_by.
nlohmann::ordered_json verdict_json(const Run& run);

// `value` as quorcore::write_json writes a document, lines joined by "\n":
// standard output is a text stream and makes those the platform's breaks.
std::string json_document(const nlohmann::ordered_json& value);
// The same document on one line, for newline-delimited JSON.
std::string one_line_json(const nlohmann::ordered_json& value);

}  // namespace dns_propagation::cli
