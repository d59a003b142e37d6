// nettle's hash functions that DS digests need (RFC 4034 5.1.4: SHA-1,
// RFC 4509: SHA-256, RFC 6605: SHA-384), reached through one function so
// that a program can start without the library. Where the build opens it
// at first use (Linux), a process maps it only when a DS is to be checked:
// `dnsprop --version`, and every run over unsigned zones, never do. Where
// the build links it (Windows, statically), this gives the linked
// functions.
#pragma once

#include <nettle/sha1.h>
#include <nettle/sha2.h>

namespace dns_propagation::detail {

struct DsHashes {
  decltype(&sha1_init) init_sha1;
  decltype(&sha1_update) update_sha1;
  decltype(&sha1_digest) digest_sha1;
  decltype(&sha256_init) init_sha256;
  decltype(&sha256_update) update_sha256;
  decltype(&sha256_digest) digest_sha256;
  decltype(&sha384_init) init_sha384;
  decltype(&sha384_update) update_sha384;
  decltype(&sha384_digest) digest_sha384;
};

// Throws std::runtime_error, naming the library, when it cannot be opened or
// lacks a function; a later call tries again.
const DsHashes& ds_hashes();

}  // namespace dns_propagation::detail
