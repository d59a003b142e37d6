/*
 * Groups one lookup's results by the exact answer they gave and puts the outcome into words. judge
 * walks the results once: each gets a row, and the definite ones are also counted as answered and
 * placed in a group, found through a hash map of identity texts. The headline and the disagreement
 * lines come afterwards, since they read the finished groups and the consistent flag. Nothing is
 * kept between calls.
 */
#include "tools/dns_propagation/verdict.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "quorcore/text.h"
#include "quorcore/theme.h"

namespace dns_propagation {
namespace {

namespace theme = quorcore::theme;

constexpr std::string_view MEMBERS_INDENT = "        ";

// The lookup job already sorts, but a caller that builds results itself must
// not see two orders of the same records as a split.
std::vector<std::string> sorted(const std::vector<std::string>& answers) {
  std::vector<std::string> out = answers;
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  return out;
}

using Kind = GroupAnswer::Kind;

// What kind of answer a definite result gave, or nothing for a result that
// says nothing about the name.
std::optional<Kind> definite(const ResolverResult& result) {
  if (result.ok) return Kind::records;
  // Tested before the error text, so a marked result counts even without a text, and keeps this
  // kind even when its text would match another.
  if (result.dnssec_failure) return Kind::dnssec_failure;
  if (!result.error) return std::nullopt;
  if (says_no_such_domain(*result.error)) return Kind::no_such_domain;
  if (result.error->starts_with(TRUNCATED_ERROR) || *result.error == TRUNCATED_OVER_TCP_ERROR)
    return Kind::truncated;
  return std::nullopt;
}

// For display only: groups are told apart by identity_of, so two of them may get the same text
// here.
std::string shown_key(Kind kind, const std::vector<std::string>& sorted_answers) {
  switch (kind) {
    case Kind::no_such_domain:
      return std::string(NO_SUCH_DOMAIN_KEY);
    case Kind::truncated:
      return std::string(TRUNCATED_KEY);
    case Kind::dnssec_failure:
      return std::string(DNSSEC_FAILURE_KEY);
    case Kind::records:
      break;
  }
  return answer_key(sorted_answers);
}

// One text per distinct answer, each record led by its length, so that
// answers that join to the same key ("a | b" against "a" and "b", a record
// reading "(no records)" against none) never meet.
std::string identity_of(Kind kind, const std::vector<std::string>& sorted_answers) {
  std::size_t size = 1;
  // Room for the longest case: up to 20 digits for a 64-bit length, and the colon. The initial 1
  // is for the kind.
  for (const std::string& a : sorted_answers) size += a.size() + 21;
  std::string id;
  id.reserve(size);
  // The kind leads because failures carry no answers: without it, "no such domain" and an empty
  // record set would be the same text; with it they are "1" and "0". Records "a" and "b" give
  // "01:a1:b", while the single record "a | b" gives "05:a | b".
  id += static_cast<char>('0' + static_cast<int>(kind));
  for (const std::string& a : sorted_answers) {
    id += std::to_string(a.size());
    id += ':';
    id += a;
  }
  return id;
}

VerdictRow row_of(const ResolverResult& result, std::vector<std::string> sorted_answers) {
  VerdictRow row;
  row.title = result.name;
  row.right = result.ip;
  if (result.ok && !sorted_answers.empty()) {
    row.dot_colour = theme::GOOD;
    row.body = std::move(sorted_answers);
  } else {
    row.dot_colour = result.ok ? theme::AMBER : theme::BAD;
    // A failure with a missing or empty message falls back to the same body as a successful lookup
    // without records; the dot colour still tells the two apart.
    const bool has_message = !result.ok && result.error && !result.error->empty();
    row.body.emplace_back(has_message ? *result.error : std::string(NO_RECORDS_BODY));
  }
  return row;
}

void write_headline(Verdict& v, std::size_t asked) {
  // Must be tested before v.consistent, which is also true when there are no groups; otherwise a
  // lookup nobody answered would read as agreement. In the agreed case the two numbers can differ:
  // 8 results of which 6 are definite, all in one group, give "6 of 8".
  if (v.answered.empty()) {
    v.headline = "No resolver answered";
    v.detail = "Every resolver failed. Check the domain, or your own connection.";
    v.headline_colour = theme::BAD;
  } else if (v.consistent) {
    v.headline = "Agreed \u2014 " + std::to_string(v.answered.size()) + " of " +
                 std::to_string(asked) + " resolvers";
    v.detail =
        "Everything that answered gave the same result. If you have just made a change, it has "
        "propagated.";
    v.headline_colour = theme::GOOD;
  } else {
    v.headline = "Disagreement \u2014 " + std::to_string(v.groups.size()) + " different answers";
    v.detail =
        "Resolvers are returning different results, which normally means a recent change is still "
        "propagating. Wait for the record's TTL and check again.";
    v.headline_colour = theme::WARN;
  }
}

void write_disagreement(Verdict& v) {
  if (v.groups.size() < 2) return;
  // Sorts indices rather than the groups, so v.groups stays in order of first appearance and in
  // step with v.group_answers.
  const std::vector<std::size_t> order = disagreement_order(v);
  v.disagreement.reserve(order.size());
  for (const std::size_t i : order) {
    const auto& [key, names] = v.groups[i];
    std::string count = std::to_string(names.size()) + "\u00D7  ";
    count += quorcore::text::cut(key, KEY_SHOWN);
    v.disagreement.emplace_back(std::move(count), std::string(MEMBERS_INDENT) + join(names, ", "));
  }
}

}  // namespace

bool says_no_such_domain(std::string_view error) {
  // The separator is required after the prefix, so a longer text that merely begins with the same
  // words, such as "no such domains", does not count.
  return error == NO_SUCH_DOMAIN_ERROR ||
         (error.starts_with(NO_SUCH_DOMAIN_ERROR) &&
          error.substr(NO_SUCH_DOMAIN_ERROR.size()).starts_with(EXTENDED_ERROR_SEPARATOR));
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::size_t size = 0;
  for (const std::string& part : parts) size += part.size() + separator.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::vector<std::size_t> disagreement_order(const Verdict& v) {
  std::vector<std::size_t> order(v.groups.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Needs a stable sort to keep groups of equal size in order of first appearance: sizes 2, 5, 2
  // give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return v.groups[a].second.size() > v.groups[b].second.size();
  });
  return order;
}

std::string answer_key(const std::vector<std::string>& sorted_answers) {
  std::string key = join(sorted_answers, " | ");
  // A single empty record also joins to an empty text and gets this key, though identity_of keeps
  // it apart from no records at all ("00:" against "0").
  return key.empty() ? std::string(NO_RECORDS_KEY) : key;
}

Verdict judge(const std::vector<ResolverResult>& results) {
  Verdict v;
  v.rows.reserve(results.size());
  v.answered.reserve(results.size());
  // Has to be known before the loop, because it decides for every result, the first included,
  // whether a failure may count. If all resolvers say "no such domain", none is counted and the
  // verdict is that nobody answered.
  const bool any_ok =
      std::any_of(results.begin(), results.end(), [](const ResolverResult& r) { return r.ok; });
  std::unordered_map<std::string, std::size_t> group_of;
  for (const ResolverResult& result : results) {
    std::vector<std::string> answers = sorted(result.answers);
    const std::optional<Kind> kind = any_ok ? definite(result) : std::nullopt;
    if (kind) {
      // A failure's answers are empty, as every marker's are.
      if (*kind != Kind::records) answers.clear();
      v.answered.push_back(result);
      // The map holds each group's index. For a new identity that is the current group count, the
      // place the group takes just below; for a known one the offered value is ignored and
      // it->second is the earlier index.
      const auto [it, fresh] = group_of.try_emplace(identity_of(*kind, answers), v.groups.size());
      if (fresh) {
        v.groups.emplace_back(shown_key(*kind, answers), std::vector<std::string>{});
        // Added together with the entry in v.groups, so one index serves both lists.
        v.group_answers.push_back({*kind, answers});
      }
      v.groups[it->second].second.push_back(result.name);
    }
    // Comes last because it moves the answers away, after the identity, the key and the group have
    // used them.
    v.rows.push_back(row_of(result, std::move(answers)));
  }
  v.consistent = v.groups.size() <= 1;
  // Fixed before the headline: when nothing answered, the outline stays a
  // warning while the headline itself reads as a failure.
  v.frame_colour = v.consistent && !v.answered.empty() ? theme::GOOD : theme::WARN;
  write_headline(v, results.size());
  write_disagreement(v);
  v.summary = std::to_string(v.answered.size()) + " of " + std::to_string(results.size()) +
              " resolvers answered.";
  return v;
}

}  // namespace dns_propagation
