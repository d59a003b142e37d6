#include "quorcore/ui/appdata.h"

#if __has_include("quorcore/store.h")
#include "quorcore/store.h"
#else
namespace quorcore {
std::filesystem::path store(std::string_view product);
}
#endif

namespace quorcore::ui {

std::filesystem::path appdata(std::string_view product) { return quorcore::store(product); }

}  // namespace quorcore::ui
