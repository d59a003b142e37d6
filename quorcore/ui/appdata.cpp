/*
 * Passes the product name to quorcore::store and returns its path unchanged.
 */
#include "quorcore/ui/appdata.h"

#include "quorcore/store.h"

namespace quorcore::ui {

std::filesystem::path appdata(std::string_view product) {
  return quorcore::store(product);
}

}  // namespace quorcore::ui
