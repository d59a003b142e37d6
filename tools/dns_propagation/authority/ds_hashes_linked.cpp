// nettle linked into the program, as the Windows build links it.
#include "tools/dns_propagation/authority/ds_hashes.h"

namespace dns_propagation::detail {

const DsHashes& ds_hashes() {
  static const DsHashes linked{&sha1_init,   &sha1_update,   &sha1_digest,
                               &sha256_init, &sha256_update, &sha256_digest,
                               &sha384_init, &sha384_update, &sha384_digest};
  return linked;
}

}  // namespace dns_propagation::detail
