#include <gtest/gtest.h>

#include "tools/dns_propagation/atlas/definition.h"

namespace {

using dns_propagation::atlas::ProbeSelection;
using Kind = ProbeSelection::Kind;
namespace atlas = dns_propagation::atlas;

TEST(ProbeSelection, ReadsAreasCountriesAndNetworks) {
  struct Row {
    const char* text;
    std::optional<ProbeSelection> want;
  };
  const Row rows[] = {
      {"WW", ProbeSelection{Kind::area, "WW", 0}},
      {"north-east", ProbeSelection{Kind::area, "North-East", 0}},
      {"de", ProbeSelection{Kind::country, "DE", 0}},
      {"AS64500", ProbeSelection{Kind::asn, "64500", 0}},
      {"as4294967295", ProbeSelection{Kind::asn, "4294967295", 0}},
      {"AS4294967296", std::nullopt},
      {"AS0", std::nullopt},
      {"AS012", std::nullopt},
      {"AS", ProbeSelection{Kind::country, "AS", 0}},  // American Samoa
      {"D3", std::nullopt},
      {"DEU", std::nullopt},
      {"", std::nullopt},
      {"Europe", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(atlas::parse_selection(row.text), row.want);
  }
}

TEST(ProbeSelection, SharesTheProbesOutFirstSelectionsFirst) {
  const auto de = *atlas::parse_selection("DE"), us = *atlas::parse_selection("US"),
             br = *atlas::parse_selection("BR");
  const auto shared = atlas::share_probes({de, us, br}, 50);
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(shared[0].requested, 17);
  EXPECT_EQ(shared[1].requested, 17);
  EXPECT_EQ(shared[2].requested, 16);
  EXPECT_EQ(atlas::share_probes({}, 7), (std::vector<ProbeSelection>{{Kind::area, "WW", 7}}));
  EXPECT_EQ(atlas::share_probes({de, us, br}, 2).size(), 2u);
}

TEST(MeasurementRequest, AsksTheRunsQuestionFromEachProbesOwnResolvers) {
  const auto request = atlas::measurement_request(
      {"propagation.test", "AAAA"}, {2.5, false},
      atlas::share_probes({*atlas::parse_selection("AS64500"), *atlas::parse_selection("nl")}, 3));
  EXPECT_EQ(request.dump(),
            R"({"definitions":[{"type":"dns","af":4,"description":"dnsprop propagation.test AAAA",)"
            R"("query_class":"IN","query_type":"AAAA","query_argument":"propagation.test",)"
            R"("use_probe_resolver":true,"set_rd_bit":true,"protocol":"UDP","timeout":2500,)"
            R"("include_abuf":true,"include_qbuf":false}],)"
            R"("probes":[{"type":"asn","value":64500,"requested":2},)"
            R"({"type":"country","value":"NL","requested":1}],"is_oneoff":true})");
  // The probe's limit stays within what the API takes.
  EXPECT_EQ(atlas::dns_definition({"a.test", "A"}, {60.0, false})["timeout"], 30000);
  EXPECT_EQ(atlas::dns_definition({"a.test", "A"}, {0.05, false})["timeout"], 100);
}

TEST(Cost, FollowsTheDocumentedRules) {
  const atlas::Cost udp = atlas::documented_cost(50, false);
  EXPECT_EQ(udp.per_result, 20);
  EXPECT_EQ(udp.total, 1000);
  EXPECT_EQ(atlas::documented_cost(50, true).total, 2000);
  EXPECT_EQ(atlas::documented_cost(50, false, false).total, 500);
  EXPECT_EQ(atlas::cost_text(udp), "at most 1000 credits (50 probes \u00d7 20 credits a result)");
  atlas::Cost api = atlas::documented_cost(1, false);
  api.from_api = true;
  EXPECT_EQ(atlas::cost_text(api),
            "at most 20 credits (1 probe \u00d7 20 credits a result, the API's figure)");
}

}  // namespace
