// A scripted HttpClient for the Atlas tests: each request is answered by
// the first rule whose URL prefix and method match, and every request is
// kept (without its key's text: only whether one came) so that tests can
// see what reached the network.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/dns_propagation/atlas/http.h"

namespace atlas_test {

using dns_propagation::atlas::HttpClient;
using dns_propagation::atlas::HttpError;
using dns_propagation::atlas::HttpLimits;
using dns_propagation::atlas::HttpRequest;
using dns_propagation::atlas::HttpResponse;

struct Sent {
  HttpRequest::Method method;
  std::string url, body;
  bool keyed = false;
  HttpLimits limits;
};

class ScriptedHttp : public HttpClient {
 public:
  struct Rule {
    HttpRequest::Method method;
    std::string prefix;
    std::function<HttpResponse(const HttpRequest&)> answer;
  };
  std::vector<Rule> rules;
  std::vector<Sent> sent;
  // The key's text as the last keyed request carried it.
  std::string last_key;

  void on(HttpRequest::Method method, std::string prefix, HttpResponse response) {
    rules.push_back(
        {method, std::move(prefix), [response](const HttpRequest&) { return response; }});
  }
  void on(HttpRequest::Method method, std::string prefix,
          std::function<HttpResponse(const HttpRequest&)> answer) {
    rules.push_back({method, std::move(prefix), std::move(answer)});
  }

  HttpResponse send(const HttpRequest& request, const HttpLimits& limits,
                    const std::function<bool()>& stop) override {
    sent.push_back({request.method, request.url, request.body, request.key != nullptr, limits});
    if (request.key != nullptr) last_key = request.key->reveal();
    if (stop && stop()) throw HttpError("stopped");
    for (const Rule& r : rules)
      if (r.method == request.method && request.url.rfind(r.prefix, 0) == 0)
        return r.answer(request);
    throw HttpError("no route to " + request.url);
  }
};

inline HttpResponse ok(std::string body) {
  return {200, std::move(body), std::nullopt};
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The recorded documents of data/ (record_results.py).
inline std::string recorded(const std::string& name) {
  return read_file(std::string(ATLAS_DATA_DIR) + "/" + name);
}

constexpr const char* BASE = "https://atlas.test/api/v2";
constexpr const char* KEY = "0ddba11-cafe-4bad-beef-5ecre7000000";

}  // namespace atlas_test
