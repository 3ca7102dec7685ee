#include "lib/commands.hpp"
#include "sessions/catalogue.hpp"

namespace zelto {

// sessions_list and session_load; sessions_search, usage_limits,
// attention_state and sources_info have no body in this build yet.
void add_session_commands(Dispatcher& d) { add_session_commands(d, Catalogue::shared()); }

void add_session_commands(Dispatcher& d, Catalogue& catalogue) {
  d.set_body("sessions_list", [&catalogue](const Args&) -> Reply {
    Json out = Json::array();
    for (const auto& s : catalogue.list_summaries()) out.push_back(summary_json(s));
    return out;
  });
  d.set_body("session_load", [&catalogue](const Args& a) -> Reply {
    const std::string id = a.text("id");
    const bool with_images = a.opt_bool("withImages").value_or(true);
    auto detail = catalogue.load(id, with_images);
    if (!detail) return fail(detail.error());
    return std::move(*detail);
  });
}

}  // namespace zelto
