/*
 * Walks the entries once, gathering denied rights on the way, so an allow entry counts for the
 * write rights not denied before it.
 */
#include "quorcore/write_access.h"

namespace quorcore::platform {

bool lets_anyone_write(std::span<const AccessEntry> entries) {
  std::uint32_t denied = 0;
  for (const AccessEntry& e : entries) {
    if (!e.anyone || e.inherit_only) continue;
    if (e.kind == AccessEntry::Kind::deny) denied |= e.mask;
    // After a denial of 0x0002, allowing 0x0006 still leaves 0x0004, so the answer is true.
    if (e.kind == AccessEntry::Kind::allow && (e.mask & WRITE_RIGHTS & ~denied) != 0) return true;
  }
  return false;
}

}  // namespace quorcore::platform
