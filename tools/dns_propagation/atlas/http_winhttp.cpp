// The HttpClient on WinHTTP, Windows' own HTTP stack, with TLS by Schannel:
// one session per request, asynchronous so that `stop` and the whole-request
// limit are polled while WinHTTP works, and closing the request handle ends
// whatever is under way ("An application can terminate an in-progress
// asynchronous request by closing the HINTERNET request handle",
// learn.microsoft.com/en-us/windows/win32/api/winhttp/nf-winhttp-winhttpclosehandle).
// As with libcurl's client: the peer always verified, no redirect followed
// (a 3xx is a reply like any other, so the key never follows one
// elsewhere), plain HTTP only to this machine, and a loopback host never
// through a proxy.
#include <windows.h>
// windows.h first: wincrypt.h and winhttp.h need its types.
#include <wincrypt.h>
#include <winhttp.h>

#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string_view>

#include "quorcore/store.h"
#include "tools/dns_propagation/atlas/api_base.h"
#include "tools/dns_propagation/atlas/http.h"
#include "tools/dns_propagation/atlas/http_text.h"

namespace dns_propagation::atlas {
namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

template <typename Text>
void wipe(Text& text) {
  volatile auto* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

// A session or connection handle; the request handle is Request's.
struct Internet {
  HINTERNET h = nullptr;
  explicit Internet(HINTERNET handle) : h(handle) {}
  ~Internet() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
};

// What the status callback hands back to the thread that waits for it.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;       // the step waited for has completed
  DWORD error = 0;         // its error, from WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
  DWORD bytes = 0;         // what WinHttpReadData read
  bool connected = false;  // the TCP connection was made
  bool closed = false;     // WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: nothing more comes
};

// learn.microsoft.com/en-us/windows/win32/api/winhttp/nc-winhttp-winhttp_status_callback:
// the completions of an asynchronous request, on a thread of WinHTTP's.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* p = reinterpret_cast<Progress*>(context);
  if (p == nullptr) return;
  const std::lock_guard lock(p->mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
      p->connected = true;
      return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      p->done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      p->bytes = length;
      p->done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      p->error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      p->done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      p->closed = true;
      break;
    default:
      return;
  }
  p->changed.notify_all();
}

// The request handle, closed on every path; the Progress its callback
// writes to outlives it, since the destructor waits for the last callback.
struct Request {
  HINTERNET h = nullptr;
  Progress* progress = nullptr;
  bool armed = false;  // callback and context set: HANDLE_CLOSING will come
  ~Request() {
    if (h == nullptr) return;
    WinHttpCloseHandle(h);
    if (!armed) return;
    std::unique_lock lock(progress->mutex);
    progress->changed.wait(lock, [this] { return progress->closed; });
  }
};

class Waiter {
 public:
  Waiter(Progress& progress, const std::function<bool()>& stop,
         std::chrono::steady_clock::time_point deadline)
      : p_(progress), stop_(stop), deadline_(deadline) {}

  // Called before each asynchronous call: its completion may come before
  // the call returns.
  void arm() {
    const std::lock_guard lock(p_.mutex);
    p_.done = false;
    p_.error = 0;
    p_.bytes = 0;
  }

  // Waits for the step armed, polling `stop` and the deadline; throws
  // HttpError for its error, a stop or the time limit. The request handle
  // is then closed by Request, which ends the step.
  // Returns the bytes the step read.
  DWORD wait(const std::string& host, const HttpLimits& limits) {
    for (;;) {
      {
        std::unique_lock lock(p_.mutex);
        if (p_.changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return p_.done; })) {
          if (p_.error != 0)
            throw HttpError(
                winhttp_error_text(p_.error, host, p_.connected, limits.connect, limits.whole));
          return p_.bytes;
        }
      }
      if (stop_ && stop_()) throw HttpError("stopped");
      if (std::chrono::steady_clock::now() >= deadline_)
        throw HttpError("no complete reply from " + host + " within " + seconds_text(limits.whole));
    }
  }

  // The error of a call that failed before it went asynchronous.
  [[noreturn]] void fail(DWORD error, const std::string& host, const HttpLimits& limits) const {
    throw HttpError(winhttp_error_text(error, host, p_.connected, limits.connect, limits.whole));
  }

 private:
  Progress& p_;
  const std::function<bool()>& stop_;
  std::chrono::steady_clock::time_point deadline_;
};

struct StoreHandle {
  HCERTSTORE h = nullptr;
  ~StoreHandle() {
    if (h != nullptr) CertCloseStore(h, 0);
  }
};

// The --atlas-ca-file bundle as a store of its own, read before anything is
// sent. CryptStringToBinaryA takes one PEM block at a time
// (learn.microsoft.com/en-us/windows/win32/api/wincrypt/nf-wincrypt-cryptstringtobinarya,
// CRYPT_STRING_BASE64HEADER).
void load_bundle(const std::string& file, StoreHandle& store) {
  std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
  if (!in) throw HttpError("cannot read the CA bundle " + file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  store.h = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (store.h == nullptr) throw HttpError("cannot make a certificate store");
  int added = 0;
  for (const std::string& pem : pem_certificates(text)) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr))
      continue;
    std::string der(size, '\0');
    if (CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                             reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr) &&
        CertAddEncodedCertificateToStore(store.h, X509_ASN_ENCODING,
                                         reinterpret_cast<const BYTE*>(der.data()), size,
                                         CERT_STORE_ADD_USE_EXISTING, nullptr))
      ++added;
  }
  if (added == 0) throw HttpError("the CA bundle " + file + " holds no certificate");
}

// The check Schannel was told to skip for the unknown CA alone: the peer's
// chain built up to the bundle's certificates and no others (an engine with
// an exclusive root store, learn.microsoft.com/en-us/windows/win32/api/
// wincrypt/ns-wincrypt-cert_chain_engine_config, hExclusiveRoot, Windows 7
// and later), then the SSL policy for the host name
// (learn.microsoft.com/en-us/windows/win32/api/wincrypt/
// nf-wincrypt-certverifycertificatechainpolicy, CERT_CHAIN_POLICY_SSL).
void verify_against_bundle(HINTERNET request, HCERTSTORE roots, const std::string& host) {
  // Readable once WinHttpSendRequest has completed: the handshake is done
  // (learn.microsoft.com/en-us/windows/win32/winhttp/option-flags,
  // WINHTTP_OPTION_SERVER_CERT_CONTEXT).
  PCCERT_CONTEXT peer = nullptr;
  DWORD size = sizeof(peer);
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &peer, &size) ||
      peer == nullptr)
    throw HttpError("cannot read the certificate of " + host);
  struct PeerGuard {
    PCCERT_CONTEXT c;
    ~PeerGuard() { CertFreeCertificateContext(c); }
  } peer_guard{peer};

  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = sizeof(config);
  config.hExclusiveRoot = roots;
  HCERTCHAINENGINE engine = nullptr;
  // dwExclusiveFlags came with Windows 8; the structure without it is
  // Windows 7's, the first with hExclusiveRoot, and the one Wine takes.
  bool made = CertCreateCertificateChainEngine(&config, &engine) != FALSE;
  if (!made) {
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    made = CertCreateCertificateChainEngine(&config, &engine) != FALSE;
  }
  if (!made) throw HttpError("cannot verify the certificate of " + host + " against the CA bundle");
  struct EngineGuard {
    HCERTCHAINENGINE e;
    ~EngineGuard() { CertFreeCertificateChainEngine(e); }
  } engine_guard{engine};

  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The peer's own store holds the intermediates it sent.
  if (!CertGetCertificateChain(engine, peer, nullptr, peer->hCertStore, &para, 0, nullptr, &chain))
    throw HttpError("cannot build the certificate chain of " + host);
  struct ChainGuard {
    PCCERT_CHAIN_CONTEXT c;
    ~ChainGuard() { CertFreeCertificateChain(c); }
  } chain_guard{chain};

  std::wstring name = widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
    throw HttpError("cannot verify the certificate of " + host);
  if (status.dwError != 0) throw HttpError(chain_error_text(status.dwError, host));
}

void set_dword(HINTERNET h, DWORD option, DWORD value) {
  WinHttpSetOption(h, option, &value, sizeof(value));
}

HINTERNET open_session(bool loopback) {
  const std::wstring agent = widen("dnsprop/" + std::string(quorcore::VERSION));
  // learn.microsoft.com/en-us/windows/win32/api/winhttp/nf-winhttp-winhttpopen:
  // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, the system's and the user's proxy
  // settings, is Windows 8.1 and later; before it, the default proxy.
  if (loopback)
    return WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  HINTERNET session =
      WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session == nullptr)
    session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  return session;
}

int millis(std::chrono::milliseconds ms) {
  return static_cast<int>(std::min<long long>(ms.count(), 0x7fffffff));
}

class WinHttpClient : public HttpClient {
 public:
  HttpResponse send(const HttpRequest& request, const HttpLimits& limits,
                    const std::function<bool()>& stop) override {
    const auto deadline = std::chrono::steady_clock::now() + limits.whole;
    const std::optional<UrlParts> url = split_url(request.url);
    if (!url) throw HttpError("cannot read the URL " + request.url);
    const std::string& host = url->host;
    const bool loopback = is_loopback_host(host);
    // Plain HTTP would carry the key in the clear: only to this machine.
    if (!url->https && !loopback)
      throw HttpError("refusing " + request.url + ": only https:// leaves this machine");
    StoreHandle bundle;
    const bool own_check = url->https && !limits.ca_file.empty();
    if (own_check) load_bundle(limits.ca_file, bundle);

    const Internet session(open_session(loopback));
    if (session.h == nullptr) throw HttpError("cannot start an HTTP request");
    // learn.microsoft.com/en-us/windows/win32/api/winhttp/nf-winhttp-winhttpsettimeouts:
    // name resolution and connection within the connect limit, each send
    // and receive within the whole; the whole request is the Waiter's.
    WinHttpSetTimeouts(session.h, millis(limits.connect), millis(limits.connect),
                       millis(limits.whole), millis(limits.whole));
    // learn.microsoft.com/en-us/windows/win32/winhttp/option-flags:
    // WINHTTP_OPTION_REDIRECT_POLICY_NEVER.
    set_dword(session.h, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    const Internet connection(WinHttpConnect(session.h, widen(host).c_str(), url->port, 0));
    if (connection.h == nullptr) throw HttpError("cannot start an HTTP request to " + host);

    Progress progress;
    // What WinHttpReadData fills; it outlives the request handle, which an
    // error closes while a read may be under way.
    std::string chunk(64u << 10, '\0');
    Request r;
    r.progress = &progress;
    const bool post = request.method == HttpRequest::Method::post;
    r.h = WinHttpOpenRequest(connection.h, post ? L"POST" : L"GET", widen(url->target).c_str(),
                             nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                             url->https ? WINHTTP_FLAG_SECURE : 0);
    if (r.h == nullptr) throw HttpError("cannot start an HTTP request to " + host);
    auto context = reinterpret_cast<DWORD_PTR>(&progress);
    if (WinHttpSetStatusCallback(r.h, on_status, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK ||
        !WinHttpSetOption(r.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)))
      throw HttpError("cannot start an HTTP request to " + host);
    r.armed = true;
    // The unknown CA alone let through, for a CA the bundle holds and the
    // store does not; verify_against_bundle then checks the chain itself
    // (learn.microsoft.com/en-us/windows/win32/winhttp/option-flags,
    // WINHTTP_OPTION_SECURITY_FLAGS, SECURITY_FLAG_IGNORE_UNKNOWN_CA).
    if (own_check) set_dword(r.h, WINHTTP_OPTION_SECURITY_FLAGS, SECURITY_FLAG_IGNORE_UNKNOWN_CA);

    // Room made first, so that no copy of the key is left behind when the
    // text grows; both are wiped once WinHTTP has its own.
    std::wstring key = request.key != nullptr ? widen(request.key->reveal()) : std::wstring();
    std::wstring headers;
    headers.reserve(128 + key.size());
    headers += L"Accept: application/json\r\n";
    if (post) headers += L"Content-Type: application/json\r\n";
    if (!key.empty()) {
      headers += L"Authorization: Key ";
      headers += key;
      headers += L"\r\n";
    }
    const BOOL added = WinHttpAddRequestHeaders(r.h, headers.c_str(), static_cast<DWORD>(-1),
                                                WINHTTP_ADDREQ_FLAG_ADD);
    wipe(headers);
    wipe(key);
    if (!added) throw HttpError("cannot start an HTTP request to " + host);

    Waiter waiter(progress, stop, deadline);
    // The body goes only after the peer is verified: the request is sent
    // with its length and no data, checked, and then written
    // (learn.microsoft.com/en-us/windows/win32/api/winhttp/nf-winhttp-winhttpsendrequest,
    // dwTotalLength; nf-winhttp-winhttpwritedata).
    const auto total = static_cast<DWORD>(post ? request.body.size() : 0);
    waiter.arm();
    if (!WinHttpSendRequest(r.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            total, context))
      waiter.fail(GetLastError(), host, limits);
    waiter.wait(host, limits);
    if (own_check) verify_against_bundle(r.h, bundle.h, host);
    if (total > 0) {
      waiter.arm();
      if (!WinHttpWriteData(r.h, request.body.data(), total, nullptr))
        waiter.fail(GetLastError(), host, limits);
      waiter.wait(host, limits);
    }
    waiter.arm();
    if (!WinHttpReceiveResponse(r.h, nullptr)) waiter.fail(GetLastError(), host, limits);
    waiter.wait(host, limits);

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(r.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      throw HttpError(host + " sent a reply without a status");
    response.status = static_cast<long>(status);
    wchar_t retry[64] = {};
    size = sizeof(retry) - sizeof(wchar_t);
    if (WinHttpQueryHeaders(r.h, WINHTTP_QUERY_RETRY_AFTER, WINHTTP_HEADER_NAME_BY_INDEX, retry,
                            &size, WINHTTP_NO_HEADER_INDEX))
      response.retry_after =
          parse_retry_after(narrow(std::wstring_view(retry, size / sizeof(wchar_t))));

    for (;;) {
      waiter.arm();
      if (!WinHttpReadData(r.h, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr))
        waiter.fail(GetLastError(), host, limits);
      const DWORD n = waiter.wait(host, limits);
      if (n == 0) break;
      if (n > limits.max_body - response.body.size())
        throw HttpError("the reply is larger than " + std::to_string(limits.max_body >> 20) +
                        " MiB");
      response.body.append(chunk.data(), n);
    }
    return response;
  }
};

}  // namespace

std::unique_ptr<HttpClient> platform_http_client() {
  return std::make_unique<WinHttpClient>();
}

std::string http_client_name() {
  return "WinHTTP (Schannel)";
}

}  // namespace dns_propagation::atlas
