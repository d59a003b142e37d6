// Folding a RIPE Atlas measurement of 10,000 probes into a run: the results
// body read (JSON, then every abuf decoded and parsed by the DNS client),
// the probes' metadata joined in, the verdict and what is current judged.
// The body is the recorded measurement of the tests
// (tests/dns_propagation/atlas/data, replies of the test world), its 24
// probes repeated under new ids until there are 10,000. The goal: at most
// 100 ms. Beside it, the same body read into a value by the project's JSON
// document reader, which the results no longer go through.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/ratios.h"
#include "quorcore/store.h"
#include "tools/dns_propagation/atlas/fold.h"

namespace {

namespace atlas = dns_propagation::atlas;
constexpr int PROBES = 10000;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Recording {
  std::string body;
  std::vector<atlas::ProbeInfo> probes;
};

const Recording& recording() {
  static const Recording r = [] {
    const std::string dir = ATLAS_DATA_DIR;
    const nlohmann::ordered_json recorded = quorcore::read_json(read_file(dir + "/results.json"));
    const atlas::ProbePage page = atlas::read_probes(read_file(dir + "/probes.json"));
    Recording out;
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (int i = 0; i < PROBES; ++i) {
      nlohmann::ordered_json result = recorded[static_cast<std::size_t>(i) % recorded.size()];
      result["prb_id"] = 100000 + i;
      results.push_back(std::move(result));
      atlas::ProbeInfo info = page.probes[static_cast<std::size_t>(i) % page.probes.size()];
      info.id = static_cast<std::uint64_t>(100000 + i);
      out.probes.push_back(std::move(info));
    }
    out.body = results.dump();
    return out;
  }();
  return r;
}

void BM_FoldMeasurement(benchmark::State& state) {
  const Recording& r = recording();
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::vector<atlas::ProbeAnswer> answers = atlas::read_results(r.body);
    dns_propagation::Run local;
    local.query = {"propagation.test", "A"};
    local.expected = dns_propagation::records_target({"192.0.2.9", "192.0.2.10"});
    const atlas::Probed p =
        atlas::fold_probes(std::move(local), answers, r.probes, {1000001, PROBES, true, "Stopped"},
                           std::chrono::system_clock::time_point(std::chrono::seconds(1797849140)));
    const auto groups = atlas::group_members(p);
    benchmark::DoNotOptimize(groups.data());
    rows = p.run.outcomes.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["body_MB"] = static_cast<double>(r.body.size()) / 1e6;
}
BENCHMARK(BM_FoldMeasurement)->Repetitions(7)->Unit(benchmark::kMillisecond);

void BM_ReadJsonAlone(benchmark::State& state) {
  const Recording& r = recording();
  for (auto _ : state) {
    const nlohmann::ordered_json doc = quorcore::read_json(r.body);
    benchmark::DoNotOptimize(doc.size());
  }
}
BENCHMARK(BM_ReadJsonAlone)->Repetitions(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_report(
      argc, argv,
      {{"atlas fold of 10000 probes / 100 ms", "BM_FoldMeasurement", "", 1.0, 100e6},
       {"atlas fold / the JSON reader alone", "BM_FoldMeasurement", "BM_ReadJsonAlone", 0, 0}},
      [](const bench::Figures& figures) {
        const auto it = figures.find("BM_FoldMeasurement");
        if (it == figures.end()) return;
        std::printf("ATLAS %d probes, %.0f rows, %.1f MB of results: %.1f ms\n", PROBES,
                    it->second.counters.count("rows") ? it->second.counters.at("rows") : 0.0,
                    it->second.counters.count("body_MB") ? it->second.counters.at("body_MB") : 0.0,
                    it->second.real_ns / 1e6);
      });
}
