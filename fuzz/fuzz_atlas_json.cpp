// The RIPE Atlas API's replies as dnsprop reads them, over hostile text: the
// first byte picks the reader (results, measurement, probes, creation, an
// error's detail), the rest is the body. Whatever it is, a reader returns
// values that keep their promises or throws ReplyError, and the results fold
// into a run whose verdict covers every probe resolver.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "fuzz/check.h"
#include "quorcore/store.h"
#include "quorcore/text.h"
#include "tools/dns_propagation/atlas/fold.h"
#include "tools/dns_propagation/atlas/results.h"

namespace {

namespace atlas = dns_propagation::atlas;

void check_results(std::string_view body) {
  std::vector<atlas::ProbeAnswer> answers;
  try {
    answers = atlas::read_results(body);
  } catch (const atlas::ReplyError&) {
    return;
  }
  // The results' cursor keeps to RFC 8259 more strictly than the project's
  // document reader (no NaN, shallower nesting): what it takes, that takes.
  bool document = true;
  try {
    (void)quorcore::read_json(body);
  } catch (const quorcore::JsonError&) {
    document = false;
  }
  CHECK(document);
  for (const atlas::ProbeAnswer& a : answers) {
    // A reply, or why there is none: never both, never neither.
    CHECK(a.reply.has_value() == a.error.empty());
    CHECK(quorcore::text::is_valid_utf8(a.error));
    CHECK(quorcore::text::length(a.error) <= atlas::MAX_PROBE_ERROR + 40);
    CHECK(quorcore::text::length(a.resolver) <= 64);
    CHECK(a.rt.count() >= 0);
  }
  const atlas::Probed p = atlas::fold_probes({}, answers, {}, {}, {});
  CHECK(p.run.outcomes.size() == answers.size());
  CHECK(p.run.verdict.rows.size() == answers.size());
  CHECK(p.run.freshness.stale.size() == answers.size());
  std::set<std::uint64_t> probes;
  for (const atlas::ProbeAnswer& a : answers) probes.insert(a.probe);
  const atlas::ProbeCounts counts = atlas::probe_counts(p);
  CHECK(counts.reported == probes.size());
  CHECK(counts.answered <= counts.reported);
  std::set<std::string> names;
  for (const dns_propagation::Outcome& o : p.run.outcomes)
    CHECK(names.insert(o.result.name).second);
  for (const atlas::GroupMembers& g : atlas::group_members(p)) CHECK(g.probes <= counts.reported);
}

void check_probes(std::string_view body) {
  atlas::ProbePage page;
  try {
    page = atlas::read_probes(body);
  } catch (const atlas::ReplyError&) {
    return;
  }
  for (const atlas::ProbeInfo& p : page.probes) {
    CHECK(p.country.empty() || (p.country.size() == 2 && p.country[0] >= 'A' &&
                                p.country[0] <= 'Z' && p.country[1] >= 'A' && p.country[1] <= 'Z'));
    CHECK(!p.asn_v4 || *p.asn_v4 > 0);
  }
}

void check_status(std::string_view body) {
  try {
    const atlas::MeasurementStatus s = atlas::read_status(body);
    CHECK(!s.credits_per_result || *s.credits_per_result >= 0);
    CHECK(!s.probes_requested || *s.probes_requested >= 0);
    CHECK(s.ended() == (s.status_id >= 4 && s.status_id <= 9));
  } catch (const atlas::ReplyError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      check_results(body);
      break;
    case 1:
      check_status(body);
      break;
    case 2:
      check_probes(body);
      break;
    case 3:
      try {
        (void)atlas::read_created(body);
      } catch (const atlas::ReplyError&) {
      }
      break;
    default: {
      const std::string detail = atlas::error_detail(body);
      CHECK(quorcore::text::length(detail) <= atlas::MAX_PROBE_ERROR);
      CHECK(quorcore::text::is_valid_utf8(detail));
    }
  }
  return 0;
}
