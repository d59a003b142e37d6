#include "tools/dns_propagation/cli/saved_resolvers.h"

#include <filesystem>
#include <optional>
#include <string>

#include "tools/dns_propagation/cli/printable.h"
#include "tools/dns_propagation/roster/resolvers_file.h"

namespace dns_propagation::cli {
namespace {

namespace fs = std::filesystem;

std::string shown_path(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return printable(std::string(u8.begin(), u8.end()));
}

std::optional<fs::path> file_path(Environment& env) {
  if (!env.resolvers_file) return std::nullopt;
  try {
    return env.resolvers_file();
  } catch (...) {
    // No per-user folder (no home, a read-only one): a run goes on without
    // the file, as it does when there is none.
    return std::nullopt;
  }
}

std::vector<Resolver> read_saved(Environment& env) {
  const std::optional<fs::path> path = file_path(env);
  if (!path) return {};
  ResolversFile file = read_resolvers_file(*path);
  if (file.state == ResolversFile::State::damaged) {
    env.err << "dnsprop: ignoring the resolvers file " << shown_path(*path) << ": "
            << printable(file.problem) << " (--save-resolvers replaces it and keeps it aside)\n";
  } else if (file.others_may_write) {
    // Still read: the user put the resolvers there. But whoever else can
    // write the file chooses whom this run asks, so they should know.
    env.err << "dnsprop: warning: other users can write the resolvers file " << shown_path(*path)
            << " and so choose the resolvers asked (--save-resolvers rewrites it for you alone)\n";
  }
  return std::move(file.resolvers);
}

void save(const std::vector<Resolver>& resolvers, Environment& env) {
  fs::path path;
  try {
    if (!env.resolvers_file) throw std::runtime_error("no per-user folder");
    path = env.resolvers_file();
  } catch (const std::exception& e) {
    throw CannotSave(std::string("cannot save the resolvers file: ") + e.what());
  }
  SavedResolvers saved;
  try {
    saved = save_resolvers_file(path, resolvers);
  } catch (const std::exception& e) {
    throw CannotSave("cannot save the resolvers file " + shown_path(path) + ": " +
                     printable(e.what()));
  }
  if (saved.damaged_kept_as)
    env.err << "dnsprop: kept the damaged resolvers file as " << shown_path(*saved.damaged_kept_as)
            << '\n';
  env.err << "dnsprop: saved " << resolvers.size()
          << (resolvers.size() == 1 ? " resolver" : " resolvers") << " to " << shown_path(path)
          << '\n';
}

}  // namespace

std::vector<Resolver> saved_resolvers(const AskChoice& choice, Environment& env) {
  if (!choice.save_resolvers) return read_saved(env);
  save(choice.added, env);
  return {};
}

}  // namespace dns_propagation::cli
