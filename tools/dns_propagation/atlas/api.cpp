/*
 * Turns each operation on measurements and probes into an HTTP request under the configured base,
 * and gives the body of the reply to a reader that makes a typed value of it. Requests pass
 * through call(), which attaches the key and turns transport failures and statuses outside 2xx
 * into ApiError. A body that cannot be read raises ReplyError, which the public methods rethrow as
 * ApiError, so callers meet one error type besides JobStopped. The messages are put together in
 * line(), where the key is scrubbed out. Limits set with set_limits() hold for all later requests
 * until they are set again.
 */
#include "tools/dns_propagation/atlas/api.h"

#include <algorithm>

#include "tools/dns_propagation/job.h"

namespace dns_propagation::atlas {
namespace {

std::string with_detail(const std::string& text, const std::string& detail) {
  return detail.empty() ? text : text + ": " + detail;
}

}  // namespace

std::string refusal_text(long status, const std::optional<long>& retry_after,
                         const std::string& detail) {
  switch (status) {
    case 400:
      return with_detail("the API refused the request (400 Bad Request)", detail);
    case 401:
      return with_detail(
          "the key was not accepted (401 Unauthorized); check RIPE_ATLAS_KEY or --atlas-key-file",
          detail);
    case 403:
      return with_detail(
          "not allowed (403 Forbidden): the key is unknown or lacks the permission, or the "
          "measurement is not public",
          detail);
    case 404:
      return with_detail("not found (404)", detail);
    case 429:
      // The detail is left out here in favour of the wait: a retry_after of 30 gives "RIPE Atlas
      // asks to wait 30 s before the next".
      return retry_after ? "too many requests (429 Too Many Requests); RIPE Atlas asks to wait " +
                               std::to_string(*retry_after) + " s before the next"
                         : std::string(
                               "too many requests (429 Too Many Requests); wait a while "
                               "before the next");
    default:
      break;
  }
  // 503 ends here, while a status with no case of its own, such as 302 or 418, falls through to
  // the last line.
  if (status >= 500 && status < 600)
    return with_detail("the API failed (HTTP " + std::to_string(status) + "); try again later",
                       detail);
  return with_detail("unexpected reply (HTTP " + std::to_string(status) + ")", detail);
}

// The client is held by reference and the key by pointer, so both must outlive this object; the
// base and the stop function are its own.
AtlasApi::AtlasApi(HttpClient& http, ApiBase base, const ApiKey* key, std::function<bool()> stop)
    : http_(http), base_(std::move(base)), key_(key), stop_(std::move(stop)) {}

std::string AtlasApi::line(const std::string& doing, const std::string& why) const {
  const std::string text = "RIPE Atlas: " + doing + ": " + why;
  // Scrubbing the finished line rather than its parts also covers a key that a transport error or
  // the API's own detail repeats.
  return key_ != nullptr ? key_->scrub(text) : text;
}

std::string AtlasApi::call(HttpRequest request, const std::string& doing) {
  request.key = key_;
  HttpResponse response;
  try {
    response = http_.send(request, limits_, stop_);
  } catch (const HttpError& e) {
    // Asking stop_ again tells a cancelled request from a failed one. A genuine failure at a
    // moment when the answer is yes counts as stopped too.
    if (stop_ && stop_()) throw JobStopped();
    throw ApiError(line(doing, e.what()));
  }
  if (response.status < 200 || response.status > 299)
    throw ApiError(line(
        doing, refusal_text(response.status, response.retry_after, error_detail(response.body))));
  // The body is a member of a local, which a plain return would copy; the move avoids that for
  // large replies.
  return std::move(response.body);
}

// An ApiError from here does not prove that nothing was created: the API may have accepted the
// request before its reply was lost or found unreadable.
std::uint64_t AtlasApi::create(const nlohmann::ordered_json& request) {
  HttpRequest r;
  r.method = HttpRequest::Method::post;
  r.url = base_.at("/measurements/");
  r.body = request.dump();
  const std::string doing = "creating the measurement";
  const std::string body = call(std::move(r), doing);
  try {
    return read_created(body);
  } catch (const ReplyError& e) {
    throw ApiError(line(doing, e.what()));
  }
}

MeasurementStatus AtlasApi::status(std::uint64_t id) {
  HttpRequest r;
  r.url = base_.at("/measurements/" + std::to_string(id) + "/");
  const std::string doing = "reading measurement " + std::to_string(id);
  const std::string body = call(std::move(r), doing);
  try {
    MeasurementStatus s = read_status(body);
    // Both checks throw inside the try, so their text gets the same prefix and scrubbing as a
    // parse failure.
    if (s.id != id) throw ReplyError("the reply is about measurement " + std::to_string(s.id));
    // A reply that names no type is let through; only a type that is given and differs is refused.
    if (!s.type.empty() && s.type != "dns")
      throw ReplyError("it is a " + s.type + " measurement, not a DNS one");
    return s;
  } catch (const ReplyError& e) {
    throw ApiError(line(doing, e.what()));
  }
}

std::vector<ProbeAnswer> AtlasApi::results(std::uint64_t id) {
  HttpRequest r;
  r.url = base_.at("/measurements/" + std::to_string(id) + "/results/?format=json");
  const std::string doing = "reading the results of measurement " + std::to_string(id);
  const std::string body = call(std::move(r), doing);
  try {
    return read_results(body);
  } catch (const ReplyError& e) {
    throw ApiError(line(doing, e.what()));
  }
}

// Ids the API does not return are simply absent from the result, and the order is that of the
// replies, not of `ids`.
std::vector<ProbeInfo> AtlasApi::probes(const std::vector<std::uint64_t>& ids) {
  std::vector<std::uint64_t> wanted = ids;
  // Sorting serves twice: std::unique drops only neighbouring duplicates, and the binary search
  // below needs order. Ids 7, 3, 7 become 3, 7. With no ids the loop does not run and no request
  // is sent.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<ProbeInfo> out;
  const std::string doing = "reading the probes";
  // 250 distinct ids go out as batches of 100, 100 and 50, the last one cut short by the std::min
  // below.
  for (std::size_t start = 0; start < wanted.size(); start += PROBES_PER_REQUEST) {
    std::string list;
    for (std::size_t i = start; i < std::min(wanted.size(), start + PROBES_PER_REQUEST); ++i) {
      if (!list.empty()) list += ',';
      list += std::to_string(wanted[i]);
    }
    std::string url =
        base_.at("/probes/?id__in=" + list + "&page_size=" + std::to_string(PROBES_PER_REQUEST));
    // A page's own "next" is followed only under the base, and not forever.
    for (int page = 0; page < 10 && !url.empty(); ++page) {
      HttpRequest r;
      r.url = url;
      const std::string body = call(std::move(r), doing);
      ProbePage got;
      try {
        got = read_probes(body);
      } catch (const ReplyError& e) {
        throw ApiError(line(doing, e.what()));
      }
      // Probes that were not asked for are dropped, whatever the page contains.
      for (ProbeInfo& p : got.probes)
        if (std::binary_search(wanted.begin(), wanted.end(), p.id)) out.push_back(std::move(p));
      // An empty `next` is shorter than the base, so holds() is false for it and the last page
      // ends the loop in the same way as a foreign link.
      url = base_.holds(got.next) ? got.next : std::string();
    }
  }
  return out;
}

}  // namespace dns_propagation::atlas
