#include "lib/commands.hpp"
#include "sessions/attention.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/search.hpp"
#include "sessions/usage_limits.hpp"

namespace zelto {

// The session catalogue's commands (sources_info has no body in this build yet).
void add_session_commands(Dispatcher& d) {
  d.set_body("sessions_list", [](const Args&) -> Reply {
    Json out = Json::array();
    for (const auto& s : list_session_summaries()) out.push_back(summary_json(s));
    return out;
  });
  d.set_body("session_load", [](const Args& a) -> Reply {
    const std::string id = a.text("id");
    const bool with_images = a.opt_bool("withImages").value_or(true);
    auto detail = load_session(id, with_images);
    if (!detail) return fail(detail.error());
    return std::move(*detail);
  });
  d.set_body("sessions_search", [](const Args& a) -> Reply {
    const std::string query = a.text("query");
    Json out = Json::array();
    for (const auto& hit : search_sessions(query)) out.push_back(search_hit_json(hit));
    return out;
  });
  d.set_body("usage_limits", [](const Args&) -> Reply {
    Json out = Json::array();
    for (const auto& row : estimate_usage_limits()) out.push_back(usage_limit_json(row));
    return out;
  });
  d.set_body("attention_state", [](const Args&) -> Reply { return compute_attention_state(); });
}

}  // namespace zelto
