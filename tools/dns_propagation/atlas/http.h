// The one seam between the RIPE Atlas client and the network: an HTTPS
// request in, a status and a body out. The client (api.h) builds requests
// and reads replies; what carries them is an HttpClient, libcurl's on Linux
// (http_curl.cpp), or none in a build without an HTTP library, where the
// Atlas options are refused as unavailable. Tests hand the client a
// scripted HttpClient and never reach a network.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/dns_propagation/atlas/secret.h"

namespace dns_propagation::atlas {

struct HttpRequest {
  enum class Method { get, post };
  Method method = Method::get;
  std::string url;
  std::string body;  // JSON, for a POST
  // Sent only as "Authorization: Key ...", and only when set.
  const ApiKey* key = nullptr;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // Retry-After in seconds, when the reply carries it (RFC 9110 10.2.3;
  // only the delay-seconds form is read).
  std::optional<long> retry_after;
};

// A request that did not come back with a whole reply: what() is one line
// for the user (the URL and why, never the key).
struct HttpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HttpLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds whole{30'000};  // the request from start to the last byte
  std::size_t max_body = 32u << 20;         // bytes of a reply body kept at most
  // A CA bundle in place of the platform's store; empty for the store.
  std::string ca_file;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends `request` within `limits` and returns the reply, whatever its
  // status. Throws HttpError for everything else: no connection, a TLS
  // failure (the peer is always verified), a time limit, a body over
  // max_body, a stop asked for while waiting. `stop` is polled while the
  // request is under way; once it says yes the request ends with
  // HttpError.
  virtual HttpResponse send(const HttpRequest& request, const HttpLimits& limits,
                            const std::function<bool()>& stop) = 0;
};

// The platform's client: libcurl where the build has it; none (nullptr)
// in a build without an HTTP library.
std::unique_ptr<HttpClient> platform_http_client();

// What the build's client is, for --version and the usage error: "libcurl
// 7.88.1 (OpenSSL/3.0.19)", or empty in a build without one.
std::string http_client_name();

}  // namespace dns_propagation::atlas
