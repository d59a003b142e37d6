// The HttpClient on libcurl's easy interface: one handle per request, the
// peer always verified (CURLOPT_SSL_VERIFYPEER and VERIFYHOST), no
// redirects followed (a 3xx is a reply like any other, so the key never
// follows one elsewhere), proxies from the environment as libcurl reads
// them (https_proxy, all_proxy, no_proxy; never for a loopback host), and
// every limit of HttpLimits (curl.se/libcurl/c/curl_easy_setopt.html).
// Its functions are called through curl_calls.h.
#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>

#include "quorcore/store.h"
#include "tools/dns_propagation/atlas/api_base.h"
#include "tools/dns_propagation/atlas/curl_calls.h"
#include "tools/dns_propagation/atlas/http.h"
#include "tools/dns_propagation/atlas/http_text.h"

namespace dns_propagation::atlas {
namespace {

const CurlCalls& api() {
  return curl_calls();
}

struct Transfer {
  std::string body;
  std::size_t max_body = 0;
  bool too_big = false;
  std::optional<long> retry_after;
  const std::function<bool()>* stop = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n > t->max_body - t->body.size()) {
    t->too_big = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->body.append(data, n);
  return n;
}

// RFC 9110 10.2.3: Retry-After is delay-seconds or an HTTP date; the API
// sends seconds, and a date is left unread.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  constexpr std::string_view NAME = "retry-after:";
  if (line.size() > NAME.size()) {
    bool match = true;
    for (std::size_t i = 0; i < NAME.size() && match; ++i)
      match = std::tolower(static_cast<unsigned char>(line[i])) == NAME[i];
    if (match) {
      line.remove_prefix(NAME.size());
      if (auto seconds = parse_retry_after(line)) t->retry_after = seconds;
    }
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  return (*t->stop && (*t->stop)()) ? 1 : 0;
}

struct Handle {
  CURL* curl = api().easy_init();
  curl_slist* headers = nullptr;
  ~Handle() {
    // The header list holds libcurl's copy of the key: wiped before it goes.
    for (curl_slist* h = headers; h != nullptr; h = h->next) {
      volatile char* p = h->data;
      for (std::size_t i = 0; p[i] != '\0'; ++i) p[i] = '\0';
    }
    api().slist_free_all(headers);
    if (curl != nullptr) api().easy_cleanup(curl);
  }
  void add_header(const std::string& line) {
    curl_slist* more = api().slist_append(headers, line.c_str());
    if (more == nullptr) throw HttpError("out of memory for a request header");
    headers = more;
  }
};

std::string host_of(const std::string& url) {
  CURLU* u = api().url();
  std::string host;
  char* part = nullptr;
  if (u != nullptr && api().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      api().url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
  }
  api().free(part);
  api().url_cleanup(u);
  return host;
}

class CurlClient : public HttpClient {
 public:
  HttpResponse send(const HttpRequest& request, const HttpLimits& limits,
                    const std::function<bool()>& stop) override {
    // libcurl is opened here, at the first request, never at start-up.
    static std::once_flag once;
    std::call_once(once, [] { api().global_init(CURL_GLOBAL_DEFAULT); });
    Handle h;
    if (h.curl == nullptr) throw HttpError("cannot start an HTTP request");
    const std::string host = host_of(request.url);
    const bool https = request.url.rfind("https://", 0) == 0;
    const bool loopback = is_loopback_host(host);
    // Plain HTTP would carry the key in the clear: only to this machine.
    if (!https && !(request.url.rfind("http://", 0) == 0 && loopback))
      throw HttpError("refusing " + request.url + ": only https:// leaves this machine");

    Transfer t;
    t.max_body = limits.max_body;
    t.stop = &stop;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = h.curl;
    api().easy_setopt(c, CURLOPT_URL, request.url.c_str());
    api().easy_setopt(c, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
    api().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.ca_file.empty()) api().easy_setopt(c, CURLOPT_CAINFO, limits.ca_file.c_str());
    // A proxy would see a plain request in full; a loopback host needs none.
    if (loopback) api().easy_setopt(c, CURLOPT_NOPROXY, "*");
    api().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    api().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole.count()));
    api().easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
    api().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // what the build can decode
    api().easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    api().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api().easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api().easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    api().easy_setopt(c, CURLOPT_HEADERDATA, &t);
    api().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    api().easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    api().easy_setopt(c, CURLOPT_USERAGENT, ("dnsprop/" + std::string(quorcore::VERSION)).c_str());
    h.add_header("Accept: application/json");
    if (request.method == HttpRequest::Method::post) {
      h.add_header("Content-Type: application/json");
      api().easy_setopt(c, CURLOPT_POST, 1L);
      api().easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
      api().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request.body.size()));
    }
    if (request.key != nullptr) {
      std::string header = "Authorization: Key " + request.key->reveal();
      h.add_header(header);
      volatile char* p = header.data();
      for (std::size_t i = 0; i < header.size(); ++i) p[i] = '\0';
    }
    api().easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

    const CURLcode code = api().easy_perform(c);
    if (code != CURLE_OK) {
      if (t.too_big || code == CURLE_FILESIZE_EXCEEDED)
        throw HttpError("the reply is larger than " + std::to_string(limits.max_body >> 20) +
                        " MiB");
      if (code == CURLE_ABORTED_BY_CALLBACK) throw HttpError("stopped");
      if (code == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connect_time = 0;
        api().easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect_time);
        if (connect_time == 0)
          throw HttpError("no connection to " + host + " within " + seconds_text(limits.connect));
        throw HttpError("no complete reply from " + host + " within " + seconds_text(limits.whole));
      }
      const std::string why = error[0] != '\0' ? std::string(error) : api().easy_strerror(code);
      throw HttpError(why);
    }
    HttpResponse response;
    api().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(t.body);
    response.retry_after = t.retry_after;
    return response;
  }
};

}  // namespace

std::unique_ptr<HttpClient> platform_http_client() {
  return std::make_unique<CurlClient>();
}

std::string http_client_name() {
  return curl_client_name();
}

}  // namespace dns_propagation::atlas
