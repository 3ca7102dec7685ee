#include "sessions/sources_info.hpp"

#include <cstdlib>

#include "sessions/sources.hpp"

namespace zelto {

std::vector<SourceInfo> sources_info(const ScanRoots& roots, const Settings& settings, std::string_view path_var) {
  // The rows of the catalogue's own table of sources, in its order.
  const std::vector<SessionSource> table = default_sources();
  std::vector<SourceInfo> out;
  out.reserve(table.size());
  for (const SessionSource& row : table) {
    out.push_back({row.id, row.name, row.found && row.found(roots, settings, path_var)});
    if (row.listing_note) out.back().listing = row.listing_note(roots, settings);
    // How many of its files the last scan kept, when it could not keep them all.
    if (const auto k = kept_of(row.id); k && k->of > k->kept) {
      out.back().listed = k->kept;
      out.back().total = k->of;
    }
  }
  return out;
}

std::vector<SourceInfo> sources_info() {
  const char* path = std::getenv("PATH");
  return sources_info(default_scan_roots(), *current_settings(), path ? path : "");
}

Json sources_info_json(const std::vector<SourceInfo>& rows) {
  Json out = Json::array();
  for (const auto& r : rows) {
    // Keys in byte order, as every record built as a map.
    Json o = Json::object();
    o["found"] = r.found;
    o["id"] = r.id;
    if (r.listing) o["listing"] = *r.listing;
    if (r.listed) o["listed"] = *r.listed;
    o["name"] = r.name;
    if (r.total) o["total"] = *r.total;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace zelto
