// The build without an HTTP library (the MinGW cross build has no libcurl
// in its sysroot): no client, and the Atlas options say so up front.
#include "tools/dns_propagation/atlas/http.h"

namespace dns_propagation::atlas {

std::unique_ptr<HttpClient> platform_http_client() {
  return nullptr;
}

std::string http_client_name() {
  return {};
}

}  // namespace dns_propagation::atlas
