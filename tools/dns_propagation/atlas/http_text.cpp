/*
 * Helpers that turn HTTP-related text and numbers into plain values, and error codes into one-line
 * messages. They work from their arguments alone, with no network access and no shared state, so
 * they can be tested on any platform. Malformed URLs and Retry-After values come back as no value,
 * incomplete PEM blocks are left out, and an error code without a case of its own is still
 * reported by number.
 */
#include "tools/dns_propagation/atlas/http_text.h"

#include <charconv>

namespace dns_propagation::atlas {
namespace {

// WinHTTP's error numbers (learn.microsoft.com/en-us/windows/win32/winhttp/
// error-messages), spelled here so that this file builds and is tested
// without winhttp.h.
constexpr unsigned long WINHTTP_BASE = 12000;
constexpr unsigned long TIMEOUT = WINHTTP_BASE + 2;
constexpr unsigned long NAME_NOT_RESOLVED = WINHTTP_BASE + 7;
constexpr unsigned long OPERATION_CANCELLED = WINHTTP_BASE + 17;
constexpr unsigned long CANNOT_CONNECT = WINHTTP_BASE + 29;
constexpr unsigned long CONNECTION_ERROR = WINHTTP_BASE + 30;
constexpr unsigned long INVALID_SERVER_RESPONSE = WINHTTP_BASE + 152;
constexpr unsigned long SECURE_CHANNEL_ERROR = WINHTTP_BASE + 157;
constexpr unsigned long SECURE_FAILURE = WINHTTP_BASE + 175;

// The chain policy's HRESULTs (winerror.h; learn.microsoft.com/en-us/
// windows/win32/api/wincrypt/nf-wincrypt-certverifycertificatechainpolicy).
constexpr unsigned long CERT_E_EXPIRED = 0x800B0101;
constexpr unsigned long CERT_E_UNTRUSTEDROOT = 0x800B0109;
constexpr unsigned long CERT_E_CHAINING = 0x800B010A;
constexpr unsigned long CERT_E_WRONG_USAGE = 0x800B0110;
constexpr unsigned long CERT_E_CN_NO_MATCH = 0x800B010F;
constexpr unsigned long CERT_E_REVOKED = 0x800B010C;
constexpr unsigned long TRUST_E_CERT_SIGNATURE = 0x80096004;

// Compares characters directly, so the result does not depend on the locale and a negative char is
// no problem, as it would be for std::isdigit.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Reads the digits after leading blanks and ignores what follows, so a header line's CRLF does no
// harm: " 120\r\n" gives 120. An HTTP date starts with a letter and gives no value. Stopping at
// nine digits keeps the result within a 32-bit long.
std::optional<long> parse_retry_after(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  long seconds = 0;
  std::size_t digits = 0;
  while (digits < value.size() && digits < 9 && is_digit(value[digits]))
    seconds = seconds * 10 + (value[digits++] - '0');
  if (digits == 0) return std::nullopt;
  return seconds;
}

std::optional<UrlParts> split_url(std::string_view url) {
  UrlParts parts;
  if (url.rfind("https://", 0) == 0) {
    parts.https = true;
    url.remove_prefix(8);
  } else if (url.rfind("http://", 0) == 0) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::size_t end = url.find_first_of("/?");
  std::string_view authority = url.substr(0, end);
  parts.target = end == std::string_view::npos ? "/" : std::string(url.substr(end));
  if (parts.target.front() == '?') parts.target.insert(0, "/");
  // User information is refused rather than taken for part of the host. The target is already cut
  // off, so an '@' in a path or query is allowed.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port;
  // A bracketed IPv6 address has colons of its own, so the port is looked for only after the ']'.
  // "[::1]:8080" gives host "::1", without brackets, and port 8080.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = std::string(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    // The first colon ends the host, so an IPv6 address without brackets fails: "::1" leaves the
    // host empty.
    const std::size_t colon = authority.find(':');
    parts.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
  }
  if (parts.host.empty()) return std::nullopt;
  parts.port = parts.https ? 443 : 80;
  if (!port.empty()) {
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end pointer check refuses trailing text such as "80x". The range is checked before the
    // cast to 16 bits, which would turn 65537 into 1.
    if (ec != std::errc() || ptr != port.data() + port.size() || value == 0 || value > 65535)
      return std::nullopt;
    parts.port = static_cast<std::uint16_t>(value);
  }
  return parts;
}

// Returns each complete block with its BEGIN and END lines, in bundle order, and drops text
// between blocks. The content is not decoded or checked here.
std::vector<std::string> pem_certificates(std::string_view bundle) {
  constexpr std::string_view BEGIN = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view END = "-----END CERTIFICATE-----";
  std::vector<std::string> blocks;
  std::size_t at = 0;
  while ((at = bundle.find(BEGIN, at)) != std::string_view::npos) {
    const std::size_t end = bundle.find(END, at + BEGIN.size());
    if (end == std::string_view::npos) break;
    // A second BEGIN before this END: the first block was cut short.
    const std::size_t again = bundle.find(BEGIN, at + BEGIN.size());
    // Restarting at the later BEGIN loses only the cut-short block; otherwise it would be joined
    // with the whole one after it.
    if (again != std::string_view::npos && again < end) {
      at = again;
      continue;
    }
    blocks.emplace_back(bundle.substr(at, end + END.size() - at));
    at = end + END.size();
  }
  return blocks;
}

// Rounds up, so 1500 ms reads "2 s" and a limit of 1 ms reads "1 s", not "0 s".
std::string seconds_text(std::chrono::milliseconds ms) {
  const long long s = (ms.count() + 999) / 1000;
  return std::to_string(s) + " s";
}

// `connected` matters only for a timeout, where it selects which of the two limits the message
// quotes.
std::string winhttp_error_text(unsigned long code, const std::string& host, bool connected,
                               std::chrono::milliseconds connect_limit,
                               std::chrono::milliseconds whole_limit) {
  switch (code) {
    case TIMEOUT:
      if (!connected) return "no connection to " + host + " within " + seconds_text(connect_limit);
      return "no complete reply from " + host + " within " + seconds_text(whole_limit);
    case NAME_NOT_RESOLVED:
      return "could not resolve " + host;
    case CANNOT_CONNECT:
      return "could not connect to " + host;
    case CONNECTION_ERROR:
      return "the connection to " + host + " was reset";
    case INVALID_SERVER_RESPONSE:
      return host + " sent a reply that is not HTTP";
    case SECURE_FAILURE:
      return "the TLS connection to " + host +
             " failed: its certificate could not be verified against the Windows store";
    // What Wine's WinHTTP gives for a certificate Schannel refuses, too.
    case SECURE_CHANNEL_ERROR:
      return "the TLS connection to " + host +
             " failed: no secure channel (its certificate, or the TLS handshake)";
    // The same word the libcurl client throws when its progress callback ends a request.
    case OPERATION_CANCELLED:
      return "stopped";
    default:
      return "the request to " + host + " failed (Windows error " + std::to_string(code) + ")";
  }
}

std::string chain_error_text(unsigned long status, const std::string& host) {
  const std::string start = "the certificate of " + host + " ";
  switch (status) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
      return start + "is not issued by a CA of the --atlas-ca-file bundle";
    case CERT_E_CN_NO_MATCH:
      return start + "is not for that name";
    case CERT_E_EXPIRED:
      return start + "has expired or is not valid yet";
    case CERT_E_WRONG_USAGE:
      return start + "is not for a TLS server";
    case CERT_E_REVOKED:
      return start + "has been revoked";
    case TRUST_E_CERT_SIGNATURE:
      return start + "has a signature that does not verify";
    default: {
      constexpr char HEX[] = "0123456789ABCDEF";
      std::string hex = "0x";
      // Takes four bits at a time from the top, always eight digits with leading zeros kept:
      // 0x800B0114 starts with 8 at shift 28 and ends with 4 at shift 0.
      for (int shift = 28; shift >= 0; shift -= 4) hex += HEX[(status >> shift) & 0xF];
      return start + "was refused (" + hex + ")";
    }
  }
}

}  // namespace dns_propagation::atlas
