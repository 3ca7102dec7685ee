#include "lib/commands.hpp"
#include "sessions/attention.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/search.hpp"
#include "sessions/usage_limits.hpp"

namespace zelto {

// The session catalogue's commands: the list, a session, search, the usage
// estimate and the attention level.
void add_session_commands(Dispatcher& d, Catalogue& catalogue) {
  d.set_body("sessions_list", [&catalogue](const Args&) -> Reply {
    Json out = Json::array();
    for (const auto& s : catalogue.list_summaries()) out.push_back(summary_json(s));
    return out;
  });
  d.set_body("session_load", [&catalogue](const Args& a) -> Answer {
    const std::string id = a.text("id");
    const bool with_images = a.opt_bool("withImages").value_or(true);
    auto detail = catalogue.load(id, with_images);
    if (!detail) return fail(detail.error());
    // Returned as the catalogue keeps it serialised: a long session's detail
    // is not parsed or serialised again on its way to the page.
    return ReplyValue(std::move(*detail));
  });
  d.set_body("sessions_search", [&catalogue](const Args& a) -> Reply {
    const std::string query = a.text("query");
    Json out = Json::array();
    for (const auto& hit : search_sessions(catalogue, query)) out.push_back(search_hit_json(hit));
    return out;
  });
  d.set_body("usage_limits", [&catalogue](const Args&) -> Reply {
    Json out = Json::array();
    for (const auto& row : estimate_usage_limits(catalogue)) out.push_back(usage_limit_json(row));
    return out;
  });
  d.set_body("attention_state", [&catalogue](const Args&) -> Reply {
    return compute_attention_state(catalogue);
  });
}

}  // namespace zelto
