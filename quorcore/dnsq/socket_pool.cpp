/*
 * Keeps one entry per socket, in the order of opening, with the questions still waiting on it, and
 * settles from a datagram's bytes which of them it answers. A caller asks socket_for, reports a
 * new socket with opened when there is none, picks an ID that id_free accepts, reports the
 * question with sent and hands what arrives to match. A question leaves through match or forget,
 * and closing drops an entry only once none is left on it. A socket id the ledger does not hold is
 * no error: such calls change nothing and give an empty or default result.
 */
#include "quorcore/dnsq/socket_pool.h"

#include <algorithm>

namespace quorcore::dnsq::detail {
namespace {

constexpr std::size_t HEADER = 12;
constexpr std::size_t TYPE_AND_CLASS = 4;

// Network byte order: 0x12 0x34 gives 0x1234. The caller must have checked that pos + 1 is inside
// the span.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return static_cast<std::uint16_t>((bytes[pos] << 8) | bytes[pos + 1]);
}

std::uint8_t folded(std::uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

}  // namespace

// Steps from length byte to length byte. For "example.com" pos goes 12, 20, 24, where the root's 0
// stands; the result is the 17 bytes from 12: 13 of name, 4 of type and class.
std::span<const std::uint8_t> question_of(std::span<const std::uint8_t> query) {
  // Our own query: labels without compression, then the root's 0.
  std::size_t pos = HEADER;
  while (pos < query.size() && query[pos] != 0) pos += std::size_t{query[pos]} + 1;
  // A label length can carry pos past the end. That test comes first because the unsigned
  // subtraction after it would wrap.
  if (pos >= query.size() || query.size() - pos - 1 < TYPE_AND_CLASS) return {};
  return query.subspan(HEADER, pos + 1 + TYPE_AND_CLASS - HEADER);
}

bool echoes_question(std::span<const std::uint8_t> datagram,
                     std::span<const std::uint8_t> question) {
  if (datagram.size() < HEADER || question.size() < TYPE_AND_CLASS) return false;
  const std::uint16_t count = u16_at(datagram, 4);
  // The low four bits of the flags word are the RCODE, so a reply without a question passes only
  // when it reports an error.
  if (count == 0) return (u16_at(datagram, 2) & 0x000F) != 0;
  // The datagram may be longer than the question, since records follow it, but not shorter, or the
  // subspan below would overrun.
  if (count != 1 || datagram.size() - HEADER < question.size()) return false;
  const auto echoed = datagram.subspan(HEADER, question.size());
  // Label lengths are below 64, so folding them as letters changes none;
  // the type and class are compared exactly.
  const std::size_t name = question.size() - TYPE_AND_CLASS;
  for (std::size_t i = 0; i < name; ++i)
    if (folded(echoed[i]) != folded(question[i])) return false;
  return std::equal(question.begin() + static_cast<std::ptrdiff_t>(name), question.end(),
                    echoed.begin() + static_cast<std::ptrdiff_t>(name));
}

bool PoolLedger::has_room(const Entry& e, Clock::time_point now) const {
  // All limits are exclusive: with 99 questions sent there is room for one more, with 100 there is
  // none.
  return !e.retired && e.sent < QUESTIONS_PER_SOCKET && now - e.opened < SOCKET_LIFETIME;
}

// The pointer goes into entries_, so it holds only until opened or closing changes the vector.
PoolLedger::Entry* PoolLedger::find(SocketId socket) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [socket](const Entry& e) { return e.socket == socket; });
  return it == entries_.end() ? nullptr : &*it;
}

const PoolLedger::Entry* PoolLedger::find(SocketId socket) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [socket](const Entry& e) { return e.socket == socket; });
  return it == entries_.end() ? nullptr : &*it;
}

std::optional<PoolLedger::SocketId> PoolLedger::socket_for(const Endpoint& server,
                                                           Clock::time_point now) {
  // From the back, so that the first entry for this server is the one opened last; an older one is
  // not tried even when that is full.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->server != server) continue;
    if (has_room(*it, now)) return it->socket;
    return std::nullopt;
  }
  return std::nullopt;
}

PoolLedger::SocketId PoolLedger::opened(const Endpoint& server, Clock::time_point now) {
  Entry e;
  // Ids are not reused, so a late call about a closed socket cannot reach a newer one.
  e.socket = next_++;
  e.server = server;
  e.opened = now;
  entries_.push_back(std::move(e));
  return entries_.back().socket;
}

bool PoolLedger::id_free(SocketId socket, std::uint16_t id) const {
  const Entry* e = find(socket);
  if (e == nullptr) return true;
  return std::none_of(e->waiting.begin(), e->waiting.end(),
                      [id](const Waiter& w) { return w.id == id; });
}

void PoolLedger::sent(SocketId socket, std::span<const std::uint8_t> query, std::size_t flight) {
  Entry* e = find(socket);
  if (e == nullptr || query.size() < 2) return;
  const std::span<const std::uint8_t> question = question_of(query);
  // The question is copied, so the caller's buffer need not outlive the call. The ID is not
  // checked for duplicates here; match would find only the first of two.
  e->waiting.push_back({u16_at(query, 0), Bytes(question.begin(), question.end()), flight});
  // Counts questions ever sent, not those waiting: a reply or forget gives no room back.
  ++e->sent;
}

void PoolLedger::forget(SocketId socket, std::uint16_t id) {
  Entry* e = find(socket);
  if (e == nullptr) return;
  std::erase_if(e->waiting, [id](const Waiter& w) { return w.id == id; });
}

PoolLedger::Match PoolLedger::match(SocketId socket, const Endpoint& from,
                                    std::span<const std::uint8_t> datagram) {
  Entry* e = find(socket);
  if (e == nullptr || !same_sender(e->server, from) || datagram.size() < 2) return {};
  const std::uint16_t id = u16_at(datagram, 0);
  const auto it = std::find_if(e->waiting.begin(), e->waiting.end(),
                               [id](const Waiter& w) { return w.id == id; });
  // A reply too short for a header holds no question to compare; with its
  // question's ID it is that question's, which fails as "short reply".
  const bool fits = it != e->waiting.end() &&
                    (datagram.size() < HEADER || echoes_question(datagram, it->question));
  if (!fits) {
    // Ignore the datagram rather than fail the question: the right reply
    // may still come. But someone who can reach this port is guessing.
    e->retired = true;
    return {Verdict::forged, 0};
  }
  // Read before the erase, which invalidates the iterator.
  const std::size_t flight = it->flight;
  e->waiting.erase(it);
  return {Verdict::answer, flight};
}

void PoolLedger::retire(SocketId socket) {
  if (Entry* e = find(socket)) e->retired = true;
}

std::vector<std::size_t> PoolLedger::waiting_on(SocketId socket) const {
  std::vector<std::size_t> out;
  if (const Entry* e = find(socket))
    for (const Waiter& w : e->waiting) out.push_back(w.flight);
  return out;
}

bool PoolLedger::has_waiting(SocketId socket) const {
  const Entry* e = find(socket);
  return e != nullptr && !e->waiting.empty();
}

std::vector<PoolLedger::SocketId> PoolLedger::closing(Clock::time_point now) {
  std::vector<SocketId> out;
  std::erase_if(entries_, [&](const Entry& e) {
    // A retired or aged socket with questions waiting stays, so that match can still find their
    // replies.
    const bool done = e.waiting.empty() && !has_room(e, now);
    if (done) out.push_back(e.socket);
    return done;
  });
  return out;
}

}  // namespace quorcore::dnsq::detail
