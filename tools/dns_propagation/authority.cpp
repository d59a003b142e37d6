/*
 * Finds the authoritative answer to a DNS question by blocking calls spread over threads.
 * view_authority drives a Viewer hop by hop: find_zone and find_servers discover a zone through
 * the resolvers, ask_servers questions its servers, and settle reduces their replies to one
 * answer. Every batch of questions is a Race, whose threads report under a mutex. Discovery goes
 * on with the first useful reply, while the questions to a zone's servers are awaited in full. The
 * Viewer owns the races until the view is done, so its destruction joins threads that still use
 * the caller's query function. The free functions at the end read replies and compare names
 * without shared state.
 */
#include "tools/dns_propagation/authority.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace dns_propagation {
namespace {

using quorcore::dnsq::DnsError;
using quorcore::dnsq::QueryOptions;
using quorcore::dnsq::Reply;
using quorcore::dnsq::ResourceRecord;

constexpr std::uint16_t A = 1;
constexpr std::uint16_t NS = 2;
constexpr std::uint16_t CNAME = 5;
constexpr std::uint16_t SOA = 6;
constexpr std::uint16_t AAAA = 28;
constexpr int NOERROR = 0;
constexpr int NXDOMAIN = 3;

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strips every trailing dot, so the root "." becomes the empty string, which is how the root is
// written throughout this code. The result views the caller's characters and must not outlive
// them.
std::string_view without_trailing_dots(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

// The name as the servers write it: labels beyond ASCII in their IDNA form,
// in lower case (DNS ignores ASCII case, and so do the comparisons here).
std::string wire_form(std::string_view name) {
  // Encoding the name and reading it back gives the same spelling a reply would carry. A name that
  // cannot be encoded throws DnsError, which view_authority turns into the view's problem.
  const quorcore::dnsq::Bytes wire = quorcore::dnsq::_encode_name(name);
  std::string out = quorcore::dnsq::_read_name(wire, 0).first;
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::optional<std::uint16_t> type_number(std::string_view rtype) {
  for (const auto& [type_name, number] : quorcore::dnsq::TYPES)
    if (type_name == rtype) return number;
  return std::nullopt;
}

std::string_view type_name(std::uint16_t number) {
  for (const auto& [n, type_name] : quorcore::dnsq::BY_NUMBER)
    if (n == number) return type_name;
  return "A";
}

// One question put to several servers at once, each on a thread of its own.
// The destructor waits for every thread, so a race kept alive until the end
// of the view lets the slow or dead servers run out their time limits in the
// background while the view goes on with the first useful reply.
class Race {
 public:
  struct Outcome {
    std::optional<Reply> reply;
    std::string error;  // the DnsError's message when there is no reply
    std::chrono::microseconds elapsed{0};
  };

  // The query function is kept by reference and used from the threads, so it must outlive the
  // race. Name, type and options are the race's own and const, so the threads read them without
  // the lock.
  Race(const QueryFn& ask, std::string name, std::uint16_t type, QueryOptions options)
      : ask_(ask), name_(std::move(name)), type_(type_name(type)), options_(options) {}
  Race(const Race&) = delete;
  Race& operator=(const Race&) = delete;
  ~Race() {
    // Joining comes before the members are destroyed, because a running thread still writes to
    // outcomes_ and locks mutex_. It also keeps std::thread from terminating the program, as it
    // does when destroyed while joinable.
    for (std::thread& t : threads_) t.join();
  }

  void start(const std::vector<std::string>& servers) {
    // Sized before the first thread starts, so that each thread has its slot waiting and the
    // vector is not reallocated under it.
    outcomes_.resize(servers.size());
    threads_.reserve(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the thread exists, so arrivals_ can never outnumber started_, however
        // quickly the thread finishes. If the thread cannot be created the count is taken back;
        // otherwise a waiter would expect an arrival that never comes.
        ++started_;
      }
      try {
        // The server is copied into the closure because the caller's list may be gone before the
        // thread ends: ask_servers passes a local vector, and its races live on after it returns.
        threads_.emplace_back([this, i, server = servers[i]] { run(i, server); });
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        --started_;
        throw;
      }
    }
  }

  // The first reply, in order of arrival, that `useful` accepts; no value
  // once every server has replied or failed without one.
  std::optional<Reply> first(const std::function<bool(const Reply&)>& useful) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      // Checked on every wake-up before the replies, so an unexpected exception wins over a useful
      // reply that has arrived but was not yet examined.
      if (failure_) std::rethrow_exception(failure_);
      for (; seen_ < arrivals_.size(); ++seen_) {
        const Outcome& o = outcomes_[arrivals_[seen_]];
        if (o.reply && useful(*o.reply)) return o.reply;
      }
      // Tested after all arrivals were examined and under the same lock, so no reply can slip in
      // between the check and the wait. With no servers both counts are 0 and it returns at once.
      if (arrivals_.size() == started_) return std::nullopt;
      changed_.wait(lock);
    }
  }

  // Every server's outcome, in the order given to start.
  std::vector<Outcome> all() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failure_ || arrivals_.size() == started_; });
    if (failure_) std::rethrow_exception(failure_);
    return outcomes_;
  }

 private:
  // Body of each thread. The question is asked without the lock, so servers do not wait for one
  // another. A DnsError becomes the outcome's text; any other exception is carried to the waiting
  // thread, since one that escaped here would terminate the program.
  void run(std::size_t i, const std::string& server) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Outcome outcome;
    std::exception_ptr failure;
    try {
      outcome.reply = ask_(server, name_, type_, options_);
      outcome.elapsed = outcome.reply->elapsed;
    } catch (const DnsError& e) {
      outcome.error = e.what();
    } catch (...) {
      failure = std::current_exception();
    }
    // Without a reply there is no measured time to take over, so the time spent until the failure
    // stands in for it.
    if (!outcome.reply)
      outcome.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    const std::lock_guard<std::mutex> lock(mutex_);
    // The outcome is stored and its arrival recorded under one lock, so a waiter that sees the
    // index also sees the finished slot. A failed question counts as an arrival too; otherwise
    // first and all would wait for ever. The first failure is the one kept.
    outcomes_[i] = std::move(outcome);
    arrivals_.push_back(i);
    if (failure && !failure_) failure_ = failure;
    changed_.notify_all();
  }

  const QueryFn& ask_;
  const std::string name_;
  const std::string_view type_;
  const QueryOptions options_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
  // Indexes into outcomes_ in order of completion, whereas outcomes_ itself keeps the order of the
  // servers.
  std::vector<std::size_t> arrivals_;
  std::size_t started_ = 0;
  // How many arrivals first has examined and rejected, so that each wake-up looks only at new
  // ones.
  std::size_t seen_ = 0;
  std::exception_ptr failure_;
};

// One view in the making: the races it started, kept until it is done.
class Viewer {
 public:
  Viewer(const std::vector<std::string>& resolvers, const QueryFn& ask,
         const AuthorityOptions& options)
      : ask_(ask), options_(options) {
    // Takes the leading resolvers up to at_once, where a limit of 0 counts as 1. An empty list
    // stays empty, which view_authority checks through has_resolvers before any discovery.
    const std::size_t n = std::min(resolvers.size(), std::max<std::size_t>(options.at_once, 1));
    resolvers_.assign(resolvers.begin(), resolvers.begin() + static_cast<std::ptrdiff_t>(n));
  }

  bool has_resolvers() const { return !resolvers_.empty(); }

  // Asks every resolver, recursion desired as a client of theirs would.
  Race& through_resolvers(const std::string& name, std::uint16_t type) {
    QueryOptions q;
    q.timeout = options_.timeout;
    q.connected = true;
    return start(resolvers_, name, type, q);
  }

  // Asks every server directly, without recursion.
  Race& to_servers(const std::vector<std::string>& servers, const std::string& name,
                   std::uint16_t type) {
    QueryOptions q;
    q.timeout = options_.timeout;
    q.recursion_desired = false;
    q.connected = true;
    // A large record set must not read as a different answer.
    q.tcp_on_truncation = true;
    return start(servers, name, type, q);
  }

  std::optional<std::string> find_zone(std::string name) {
    while (true) {
      const std::optional<Reply> reply = through_resolvers(name, SOA).first(
          [&](const Reply& r) { return zone_clue(r, name).kind != ZoneClue::Kind::none; });
      if (!reply) return std::nullopt;
      const ZoneClue clue = zone_clue(*reply, name);
      if (clue.kind == ZoneClue::Kind::zone) return clue.zone;
      // The root has no parent and parent_of would return it unchanged, so the loop has to end
      // here.
      if (name.empty()) return std::nullopt;
      name = parent_of(name);
    }
  }

  // The zone's servers, one entry per address (an entry without an address
  // for a server whose name gave none).
  std::vector<AuthorityServer> find_servers(const std::string& zone) {
    const std::optional<Reply> reply = through_resolvers(zone, NS).first(
        [&](const Reply& r) { return !name_servers(r, zone).empty(); });
    if (!reply) return {};
    const std::vector<std::string> names = name_servers(*reply, zone);
    std::vector<std::uint16_t> families = {A};
    if (options_.ipv6) families.push_back(AAAA);
    // All address lookups are started before any is waited for, so they share one time limit
    // instead of adding theirs up. The pointers stay good because the Viewer keeps each race in a
    // heap allocation of its own.
    std::vector<std::pair<std::uint16_t, Race*>> lookups;
    for (const std::string& ns : names)
      for (const std::uint16_t family : families)
        lookups.emplace_back(family, &through_resolvers(ns, family));

    std::vector<AuthorityServer> servers;
    for (std::size_t i = 0; i < names.size(); ++i) {
      bool any = false;
      for (std::size_t f = 0; f < families.size(); ++f) {
        // Lookups were queued name by name and, within a name, family by family. With A and AAAA
        // asked, the AAAA race of the second name (i = 1, f = 1) is at 1 * 2 + 1 = 3.
        const auto& [family, race] = lookups[i * families.size() + f];
        const std::optional<Reply> found = race->first(
            [family = family](const Reply& r) { return !addresses(r, family).empty(); });
        if (!found) continue;
        for (std::string& ip : addresses(*found, family)) {
          any = true;
          AuthorityServer server;
          server.name = names[i];
          server.ip = std::move(ip);
          servers.push_back(std::move(server));
        }
      }
      // A server without an address keeps an entry carrying the reason, so it still appears in the
      // view. An address found in either family is enough to avoid this.
      if (!any) {
        AuthorityServer server;
        server.name = names[i];
        server.error = "no address found";
        servers.push_back(std::move(server));
      }
    }
    return servers;
  }

  // Puts two questions to each address, the zone's SOA and the question itself, then pairs the
  // results by position. The list of servers is taken by value, filled in and moved into the zone.
  AuthorityZone ask_servers(const std::string& zone, const std::string& name, std::uint16_t type,
                            std::vector<AuthorityServer> servers) {
    AuthorityZone z;
    z.zone = zone;
    z.name = name;
    std::vector<std::string> ips;
    std::vector<std::size_t> asked;
    // Entries without an address are skipped and do not count towards at_once. The list asked maps
    // back to the servers: if entry 0 has no address and entry 1 has one, asked is {1}, and result
    // 0 of both races belongs to entry 1.
    for (std::size_t i = 0; i < servers.size() && ips.size() < options_.at_once; ++i) {
      if (servers[i].ip.empty()) continue;
      ips.push_back(servers[i].ip);
      asked.push_back(i);
    }
    // Both races run before either is waited for, so together they take about one time limit
    // rather than two.
    Race& soa = to_servers(ips, zone, SOA);
    Race& question = to_servers(ips, name, type);
    const std::vector<Race::Outcome> serials = soa.all();
    std::vector<Race::Outcome> answers = question.all();
    for (std::size_t k = 0; k < asked.size(); ++k) {
      AuthorityServer& s = servers[asked[k]];
      const Race::Outcome& o = serials[k];
      // A serial is taken only from an authoritative NOERROR reply. A server may therefore have an
      // answer but no serial, a case settle has to allow for.
      if (o.reply && o.reply->authoritative && o.reply->rcode == NOERROR)
        s.serial = soa_serial(*o.reply, zone);
      take_answer(s, std::move(answers[k]), zone);
    }
    for (std::size_t i = asked.size(); i < servers.size(); ++i)
      if (!servers[i].error && servers[i].ip.empty()) servers[i].error = "no address found";
    z.servers = std::move(servers);
    settle(z);
    return z;
  }

 private:
  Race& start(const std::vector<std::string>& servers, const std::string& name, std::uint16_t type,
              const QueryOptions& q) {
    // Stored before it is started, so that if a thread cannot be created the race is still owned
    // here and the threads already running are joined. The heap allocation keeps its address fixed
    // while races_ grows; the threads hold that address and callers hold references to it.
    races_.push_back(std::make_unique<Race>(ask_, name, type, q));
    races_.back()->start(servers);
    return *races_.back();
  }

  // Sets either the answer or the error, never both. The order of the tests matters: a truncated
  // or failed reply is reported as such before authority is looked at, and a denial counts only
  // from an authoritative server.
  static void take_answer(AuthorityServer& s, Race::Outcome o, const std::string& zone) {
    s.elapsed = o.elapsed;
    if (!o.reply) {
      s.error = std::move(o.error);
      return;
    }
    const Reply& r = *o.reply;
    if (r.truncated || (r.rcode != NOERROR && r.rcode != NXDOMAIN)) {
      s.error = quorcore::dnsq::failure_of(r).value_or("rcode " + std::to_string(r.rcode));
    } else if (!r.authoritative) {
      s.error = "not authoritative for " + (zone.empty() ? std::string(".") : zone);
    } else if (r.rcode == NXDOMAIN) {
      s.answer = no_such_domain_target();
      s.records = r.answers;
    } else {
      std::vector<std::string> texts;
      texts.reserve(r.answers.size());
      for (const ResourceRecord& record : r.answers) texts.push_back(record.text);
      // An empty NOERROR reply passes through here as well, so "the name exists without such
      // records" is an answer and not an error.
      s.answer = records_target(std::move(texts));
      s.records = r.answers;
    }
  }

  // The zone's answer: that of the servers with the latest serial, as long
  // as they agree with one another.
  static void settle(AuthorityZone& z) {
    // Only servers that also gave an answer count; a newer serial from a server without one would
    // leave no candidate to choose.
    std::optional<std::uint32_t> latest;
    for (const AuthorityServer& s : z.servers)
      if (s.answer && s.serial && (!latest || serial_after(*s.serial, *latest))) latest = s.serial;
    const AuthorityServer* first = nullptr;
    bool split = false;
    for (const AuthorityServer& s : z.servers) {
      if (!s.answer) continue;
      if (first == nullptr) {
        first = &s;
        continue;
      }
      if (s.answer != first->answer || s.serial != first->serial) z.servers_disagree = true;
    }
    const AuthorityServer* chosen = nullptr;
    for (const AuthorityServer& s : z.servers) {
      // Once a latest serial is known, servers that are behind or gave no serial are left out. If
      // none gave a serial, all that answered are candidates.
      if (!s.answer || (latest && s.serial != latest)) continue;
      if (chosen == nullptr)
        chosen = &s;
      else if (s.answer != chosen->answer)
        split = true;
    }
    // The serial is recorded even when the servers holding it are split, in which case the answer
    // stays empty and zone_problem reports the disagreement.
    z.serial = latest;
    if (chosen != nullptr && !split) z.answer = chosen->answer;
  }

  const QueryFn& ask_;
  const AuthorityOptions& options_;
  std::vector<std::string> resolvers_;
  std::vector<std::unique_ptr<Race>> races_;
};

std::string zone_text(std::string_view zone) {
  return zone.empty() ? std::string(".") : std::string(zone);
}

// Why a zone gave no answer, in one line.
std::string zone_problem(const AuthorityZone& z) {
  const std::string zone = zone_text(z.zone);
  // Called only for a zone without an answer. If some server did answer, settle can have withheld
  // the result only because the candidates were split, so these two messages cover both cases.
  const bool answered = std::any_of(z.servers.begin(), z.servers.end(),
                                    [](const AuthorityServer& s) { return s.answer.has_value(); });
  if (!answered) return "no server of " + zone + " answered with authority";
  return "the servers of " + zone + " with the latest serial disagree";
}

// The records of one server that gave the zone's answer.
const std::vector<ResourceRecord>& answer_records(const AuthorityZone& z) {
  static const std::vector<ResourceRecord> none;
  // The serial is compared besides the answer, so the records come from a server that settle could
  // choose and not from one left behind that happens to agree.
  for (const AuthorityServer& s : z.servers)
    if (s.answer && s.answer == z.answer && (!z.serial || s.serial == z.serial)) return s.records;
  return none;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  a = without_trailing_dots(a);
  b = without_trailing_dots(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool in_zone(std::string_view name, std::string_view zone) {
  name = without_trailing_dots(name);
  zone = without_trailing_dots(zone);
  if (zone.empty()) return true;
  if (name.size() == zone.size()) return same_name(name, zone);
  // A shorter name cannot lie below the zone. The check also ensures that cut is at least 1, so
  // name[cut - 1] stays in range.
  if (name.size() < zone.size() + 1) return false;
  const std::size_t cut = name.size() - zone.size();
  return name[cut - 1] == '.' && same_name(name.substr(cut), zone);
}

std::string parent_of(std::string_view name) {
  name = without_trailing_dots(name);
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

bool serial_after(std::uint32_t a, std::uint32_t b) {
  // RFC 1982 3.2: a is later when the distance forward from b is under 2^31.
  return a != b && static_cast<std::uint32_t>(a - b) < 0x80000000U;
}

// The order of the three passes matters: an alias is looked for first, then an SOA owned by the
// name, then one in the authority section. An authority SOA counts only if its zone contains the
// name, so one for an unrelated zone is passed over.
ZoneClue zone_clue(const Reply& reply, std::string_view name) {
  if (reply.rcode != NOERROR && reply.rcode != NXDOMAIN) return {};
  // The SOA that follows a CNAME for the name is the target's, not the
  // name's own zone.
  for (const ResourceRecord& r : reply.answers)
    if (r.type == CNAME && same_name(r.owner, name)) return {ZoneClue::Kind::alias, {}};
  for (const ResourceRecord& r : reply.answers)
    if (r.type == SOA && same_name(r.owner, name))
      return {ZoneClue::Kind::zone, std::string(without_trailing_dots(r.owner))};
  // A denial or an empty answer names the zone in its authority section. A
  // referral (NS records, no SOA) only points further down, so it names
  // nothing here.
  for (const ResourceRecord& r : reply.authority)
    if (r.type == SOA && in_zone(name, r.owner))
      return {ZoneClue::Kind::zone, std::string(without_trailing_dots(r.owner))};
  return {};
}

std::vector<std::string> name_servers(const Reply& reply, std::string_view zone) {
  std::vector<std::string> names;
  if (reply.rcode != NOERROR) return names;
  for (const ResourceRecord& r : reply.answers) {
    if (r.type != NS || !same_name(r.owner, zone) || r.text.empty()) continue;
    // Compared with same_name because two spellings differing only in case are one server, which
    // would otherwise be looked up twice.
    const bool seen = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return same_name(n, r.text); });
    if (!seen) names.emplace_back(without_trailing_dots(r.text));
  }
  return names;
}

std::vector<std::string> addresses(const Reply& reply, std::uint16_t type) {
  std::vector<std::string> out;
  if (reply.rcode != NOERROR) return out;
  for (const ResourceRecord& r : reply.answers)
    if (r.type == type && std::find(out.begin(), out.end(), r.text) == out.end())
      out.push_back(r.text);
  return out;
}

std::optional<std::uint32_t> soa_serial(const Reply& reply, std::string_view zone) {
  for (const ResourceRecord& r : reply.answers) {
    if (r.type != SOA || !same_name(r.owner, zone)) continue;
    // "MNAME RNAME SERIAL", as the client renders an SOA.
    const std::size_t space = r.text.rfind(' ');
    if (space == std::string::npos) return std::nullopt;
    std::uint64_t serial = 0;
    const std::string_view digits = std::string_view(r.text).substr(space + 1);
    // A 32-bit number has at most 10 digits, and 10 digits cannot overflow the 64-bit sum below.
    // Values that still exceed 32 bits, such as 4294967296, are refused after the loop.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      serial = serial * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (serial > 0xFFFFFFFFU) return std::nullopt;
    return static_cast<std::uint32_t>(serial);
  }
  return std::nullopt;
}

std::optional<std::string> open_alias(const std::vector<ResourceRecord>& answers,
                                      std::string_view name, std::uint16_t type) {
  if (type == CNAME) return std::nullopt;
  std::string at(without_trailing_dots(name));
  bool aliased = false;
  // Each hop moves on to a CNAME owned by the current name; the bound stops
  // a loop of aliases.
  for (std::size_t hops = 0; hops <= answers.size(); ++hops) {
    const auto next = std::find_if(answers.begin(), answers.end(), [&](const ResourceRecord& r) {
      return r.type == CNAME && same_name(r.owner, at);
    });
    if (next == answers.end()) break;
    at = std::string(without_trailing_dots(next->text));
    aliased = true;
  }
  if (!aliased) return std::nullopt;
  const bool complete = std::any_of(answers.begin(), answers.end(), [&](const ResourceRecord& r) {
    return r.type == type && same_name(r.owner, at);
  });
  if (complete) return std::nullopt;
  return at;
}

// Each turn of the loop handles one zone: find it, find its servers, ask them, then stop or go on
// with an alias that leaves the zone. Zones already asked stay in the view even when a later hop
// fails, so a problem can stand beside useful entries.
AuthorityView view_authority(std::string_view name, std::string_view rtype,
                             const std::vector<std::string>& resolvers, const QueryFn& ask,
                             const AuthorityOptions& options) {
  AuthorityView view;
  const std::optional<std::uint16_t> type = type_number(rtype);
  std::string asked_name;
  try {
    asked_name = wire_form(name);
  } catch (const DnsError& e) {
    view.problem = e.what();
    return view;
  }
  if (!type) {
    view.problem = "unsupported record type " + std::string(rtype);
    return view;
  }
  // Declared outside the loop so that its races outlive each hop. Leaving the function, by return
  // or by exception, destroys it and waits for the questions still running.
  Viewer viewer(resolvers, ask, options);
  if (!viewer.has_resolvers()) {
    view.problem = "no resolver to ask for the zone of " + asked_name;
    return view;
  }

  std::vector<std::string> texts;
  for (std::size_t hop = 0;; ++hop) {
    // Tested before the hop's questions: with max_zones at 8, hops 0 to 7 are asked and a ninth
    // zone ends the view here. This also bounds CNAME loops that run through several zones.
    if (hop == options.max_zones) {
      view.problem = "the CNAME chain of " + asked_name + " crosses more than " +
                     std::to_string(options.max_zones) + " zones";
      break;
    }
    const std::optional<std::string> zone = viewer.find_zone(asked_name);
    if (!zone) {
      view.problem = "no resolver named the zone of " + asked_name;
      break;
    }
    std::vector<AuthorityServer> servers = viewer.find_servers(*zone);
    if (servers.empty()) {
      view.problem = "no resolver named the servers of " + zone_text(*zone);
      break;
    }
    view.zones.push_back(viewer.ask_servers(*zone, asked_name, *type, std::move(servers)));
    // This reference is good only within the current turn, as the next push_back may move the
    // zones.
    const AuthorityZone& z = view.zones.back();
    if (!z.answer) {
      view.problem = zone_problem(z);
      break;
    }
    if (z.answer->kind == Target::Kind::no_such_domain) {
      view.answer = no_such_domain_target();
      break;
    }
    // Collected from zone to zone, so the final answer also holds the CNAME texts that led to the
    // last one.
    texts.insert(texts.end(), z.answer->answers.begin(), z.answer->answers.end());
    const std::optional<std::string> alias = open_alias(answer_records(z), asked_name, *type);
    // An alias target inside the zone just asked needs no further discovery, so what these servers
    // returned is final, even without a record of the asked type.
    if (!alias || in_zone(*alias, z.zone)) {
      view.answer = records_target(std::move(texts));
      break;
    }
    asked_name = *alias;
  }
  return view;
}

bool reaches_out(const std::array<std::uint8_t, 16>& address) {
  // Global unicast (2000::/3) or unique local (fc00::/7): not loopback,
  // link-local, mapped IPv4 or multicast.
  return (address[0] & 0xE0) == 0x20 || (address[0] & 0xFE) == 0xFC;
}

}  // namespace dns_propagation
