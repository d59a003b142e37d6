// The judgement over one lookup's results: whether the resolvers that
// answered agree, which distinct answers exist and who gave each, and what
// every row and the status line say. Pure; the window draws it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/dns_propagation/result.h"

namespace dns_propagation {

// One resolver's row. `dot_colour` is a quorcore::theme colour value.
struct VerdictRow {
  std::string_view dot_colour;
  std::string title, right;
  std::vector<std::string> body;

  friend bool operator==(const VerdictRow&, const VerdictRow&) = default;
};

// What the resolvers of one group said: records (the exact sorted answers,
// possibly none), or one of the failures that still say something about
// the name.
struct GroupAnswer {
  enum class Kind { records, no_such_domain, truncated, dnssec_failure };
  Kind kind = Kind::records;
  std::vector<std::string> answers;  // sorted; empty unless kind is records

  friend bool operator==(const GroupAnswer&, const GroupAnswer&) = default;
};

// The error texts that make a failed result definite: the resolver replied,
// and its reply says the name does not exist, or that the answer needs TCP.
// An error that begins with TRUNCATED_ERROR (a TCP retry that failed goes on
// to say why) counts as truncated, and so does a TCP reply that was
// truncated too; NO_SUCH_DOMAIN_ERROR followed by EXTENDED_ERROR_SEPARATOR
// and the reply's extended errors counts as no such domain. A result marked
// dnssec_failure is definite too, whatever its text.
inline constexpr std::string_view NO_SUCH_DOMAIN_ERROR = "no such domain";
inline constexpr std::string_view TRUNCATED_ERROR = "reply truncated (needs TCP)";
inline constexpr std::string_view TRUNCATED_OVER_TCP_ERROR = "reply truncated even over TCP";
inline constexpr std::string_view EXTENDED_ERROR_SEPARATOR = " \u2014 ";
// The answer keys of those failures.
inline constexpr std::string_view NO_SUCH_DOMAIN_KEY = "(no such domain)";
inline constexpr std::string_view TRUNCATED_KEY = "(reply truncated)";
inline constexpr std::string_view DNSSEC_FAILURE_KEY = "(DNSSEC failure)";

// Whether a failure's text says the name does not exist: exactly
// NO_SUCH_DOMAIN_ERROR, or that and the reply's extended errors.
bool says_no_such_domain(std::string_view error);
// The key of an answer without records, and what its row says instead.
inline constexpr std::string_view NO_RECORDS_KEY = "(no records)";
inline constexpr std::string_view NO_RECORDS_BODY = "no records of this type";
// Characters of an answer key that a count line shows; a sentence that
// quotes a key cuts it the same way.
inline constexpr std::size_t KEY_SHOWN = 110;

// `parts` with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The key of a record set, sorted: the answers joined with " | ", or
// NO_RECORDS_KEY when that is empty.
std::string answer_key(const std::vector<std::string>& sorted_answers);

struct Verdict {
  // The definite results, in list order: every result that returned
  // normally, and every "no such domain" or truncated one; but none at all
  // when no result returned normally.
  std::vector<ResolverResult> answered;
  // Answer key -> display names of the resolvers that gave it; in order of
  // first appearance, names in list order. Two groups may show the same key
  // (["a | b"] and ["a", "b"]): a group is one exact answer, the key only
  // its text.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  // What each group stands for, in the order of `groups`.
  std::vector<GroupAnswer> group_answers;
  bool consistent = true;
  // quorcore::theme colour values.
  std::string_view frame_colour, headline_colour;
  std::string headline, detail, summary;
  // (count line, members line) per group, largest group first; empty unless
  // there are two or more groups.
  std::vector<std::pair<std::string, std::string>> disagreement;
  // One per result, in list order.
  std::vector<VerdictRow> rows;
};

// The groups in the order of `verdict`'s disagreement lines: largest first,
// groups of one size in their order of first appearance.
std::vector<std::size_t> disagreement_order(const Verdict& verdict);

// Results with the same sorted answers form one group, keyed by the answers
// joined with " | " ("(no records)" when that is empty); "no such domain",
// truncated and DNSSEC-failed results form groups of their own, keyed
// NO_SUCH_DOMAIN_KEY, TRUNCATED_KEY and DNSSEC_FAILURE_KEY, as long as some
// result returned normally. Time-outs,
// refusals and every other failure stay out. Never fails; the results may be
// empty.
Verdict judge(const std::vector<ResolverResult>& results);

}  // namespace dns_propagation
