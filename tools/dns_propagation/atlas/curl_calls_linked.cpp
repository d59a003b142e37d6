// libcurl linked: the table holds its functions.
#include "tools/dns_propagation/atlas/curl_calls.h"

namespace dns_propagation::atlas {

const CurlCalls& curl_calls() {
  // The names in parentheses: curl.h may define some as macros that check
  // their arguments' types, which a function's address has none of.
  static const CurlCalls linked{(curl_global_init),   (curl_easy_init),    (curl_easy_setopt),
                                (curl_easy_perform),  (curl_easy_getinfo), (curl_easy_cleanup),
                                (curl_easy_strerror), (curl_slist_append), (curl_slist_free_all),
                                (curl_url),           (curl_url_set),      (curl_url_get),
                                (curl_url_cleanup),   (curl_free),         (curl_version_info)};
  return linked;
}

std::string curl_client_name() {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  std::string name = "libcurl " + std::string(v->version);
  if (v->ssl_version != nullptr) name += " (" + std::string(v->ssl_version) + ")";
  return name;
}

}  // namespace dns_propagation::atlas
