// The judgement over one lookup's results: whether the resolvers that
// answered agree, which distinct answers exist and who gave each, and what
// every row and the status line say. Pure; the window draws it.
#pragma once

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

struct Verdict {
  // The results that returned normally, in list order.
  std::vector<ResolverResult> answered;
  // Answer key -> display names of the resolvers that gave it; keys in order
  // of first appearance, names in list order.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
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

// Results with the same sorted answers form one group; an empty answer
// text is keyed "(no records)". Never fails; the results may be empty.
Verdict judge(const std::vector<ResolverResult>& results);

}  // namespace dns_propagation
