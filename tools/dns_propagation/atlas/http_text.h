// What every HttpClient reads and says the same way, kept apart from the
// platform's HTTP library so that Linux tests cover the Windows client's
// logic too: the Retry-After value, the parts of a request URL, the
// certificates of a PEM bundle, and the one-line texts of HttpError.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dns_propagation::atlas {

// A Retry-After value in seconds (RFC 9110 10.2.3), blanks before it
// skipped. Only the delay-seconds form is read: an HTTP date, an empty or
// non-numeric value gives none. At most nine digits are read, so the
// figure cannot overflow.
std::optional<long> parse_retry_after(std::string_view value);

struct UrlParts {
  bool https = false;
  std::string host;  // IPv6 without its brackets
  std::uint16_t port = 0;
  std::string target;  // the path and query, "/" at least
};

// Splits "http[s]://HOST[:PORT][/PATH][?QUERY]". No value for another
// scheme, user information, an empty host or a bad port.
std::optional<UrlParts> split_url(std::string_view url);

// Each "-----BEGIN CERTIFICATE-----" ... "-----END CERTIFICATE-----" block
// of a PEM bundle, markers included, in order; text between blocks (the
// comments bundles carry) is skipped, and a block without its end is left
// out.
std::vector<std::string> pem_certificates(std::string_view bundle);

// "10 s": a limit as the user gave it, rounded up to whole seconds.
std::string seconds_text(std::chrono::milliseconds ms);

// The one line of HttpError for a failure of Windows' HTTP stack: `code`
// is the WinHTTP error (winhttp.h's ERROR_WINHTTP_*, a Windows error
// otherwise), `connected` whether the connection was up when it came.
std::string winhttp_error_text(unsigned long code, const std::string& host, bool connected,
                               std::chrono::milliseconds connect_limit,
                               std::chrono::milliseconds whole_limit);

// Why a certificate chain was refused, from the HRESULT of
// CertVerifyCertificateChainPolicy's CERT_CHAIN_POLICY_STATUS::dwError.
std::string chain_error_text(unsigned long status, const std::string& host);

}  // namespace dns_propagation::atlas
