// The libcurl functions the HTTP client calls, as one table. On Linux the
// table is filled by opening libcurl at the first request
// (curl_calls_opened_posix.cpp): libcurl brings some thirty libraries with
// it (TLS, HTTP/2, SSH, LDAP, Kerberos), which every dnsprop run would
// otherwise load and relocate at start-up, Atlas or not. Elsewhere the
// table holds the linked functions (curl_calls_linked.cpp).
#pragma once

#include <curl/curl.h>

#include <string>

namespace dns_propagation::atlas {

struct CurlCalls {
  // Each of the type of its function, whatever the version of curl.h.
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
  decltype(&::curl_version_info) version_info;
};

// The table; throws HttpError (one line naming the library) when libcurl
// cannot be opened or lacks a function.
const CurlCalls& curl_calls();

// libcurl as --version names it. Where libcurl is opened at the first
// request, the version of the headers it was built with: opening it to ask
// would cost --version the start-up that opening it late saves.
std::string curl_client_name();

}  // namespace dns_propagation::atlas
