// The RIPE Atlas REST API (v2) as dnsprop uses it: create a one-off
// measurement, read its status and results, and read its probes'
// countries and networks. Requests go through an HttpClient (http.h); the
// key goes only in the Authorization header ("Authorization: Key ...",
// atlas.ripe.net/docs/apis/authentication/), to the configured base alone.
// Reads are sent with the key when there is one, so a private measurement
// of its owner can be read too, and without it for a public one.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/dns_propagation/atlas/api_base.h"
#include "tools/dns_propagation/atlas/http.h"
#include "tools/dns_propagation/atlas/results.h"
#include "tools/dns_propagation/atlas/secret.h"

namespace dns_propagation::atlas {

// A request the API refused, or that failed on the way, or whose reply is
// not what the API sends: what() is one line, "RIPE Atlas: ...", with any
// trace of the key redacted.
struct ApiError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The one line for a reply with a status that is not 2xx, after "RIPE
// Atlas: <doing>: ": 400 with the API's own detail, 401 and 403 (a bad or
// unknown key, or one without the permission), 404, 429 with the wait it
// asks for, 5xx.
std::string refusal_text(long status, const std::optional<long>& retry_after,
                         const std::string& detail);

// Probe ids asked of the probes endpoint in one request.
inline constexpr std::size_t PROBES_PER_REQUEST = 100;

class AtlasApi {
 public:
  // `key` may be null (reading public measurements); it must outlive this.
  // `stop` is polled while a request is under way: once it says yes the
  // request ends and the call throws JobStopped.
  AtlasApi(HttpClient& http, ApiBase base, const ApiKey* key, std::function<bool()> stop = {});

  // The limits of the requests that follow.
  void set_limits(const HttpLimits& limits) { limits_ = limits; }
  const ApiBase& base() const { return base_; }

  // POST /measurements/: the id of the new measurement.
  std::uint64_t create(const nlohmann::ordered_json& request);
  // GET /measurements/ID/
  MeasurementStatus status(std::uint64_t id);
  // GET /measurements/ID/results/
  std::vector<ProbeAnswer> results(std::uint64_t id);
  // GET /probes/?id__in=...: the probes of `ids` that the API knows, in
  // requests of PROBES_PER_REQUEST, following the pages it hands out under
  // the same base.
  std::vector<ProbeInfo> probes(const std::vector<std::uint64_t>& ids);

 private:
  // The body of a 2xx reply to `request`; ApiError for anything else, with
  // `doing` ("reading measurement 5") in its line.
  std::string call(HttpRequest request, const std::string& doing);
  std::string line(const std::string& doing, const std::string& why) const;

  HttpClient& http_;
  ApiBase base_;
  const ApiKey* key_;
  std::function<bool()> stop_;
  HttpLimits limits_;
};

}  // namespace dns_propagation::atlas
