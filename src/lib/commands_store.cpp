/*
 * Registers the store commands: loading and saving named text, reporting the data, home and shots
 * directories, and testing whether a path exists.
 */
#include <sys/stat.h>

#include "lib/commands.hpp"
#include "store/store.hpp"

namespace zelto {

void add_store_commands(Dispatcher& d) {
  d.set_body("store_load", [](const Args& a) -> Reply {
    const std::string name = a.text("name");
    auto text = store_load(name);
    if (!text) return fail(text.error());
    // A load that found no text replies with JSON null rather than a failure.
    return value_or_null(*text);
  });
  d.set_body("store_save", [](const Args& a) -> Reply {
    const std::string name = a.text("name");
    const std::string text = a.text("text");
    auto saved = store_save(name, text);
    if (!saved) return fail(saved.error());
    return Json(nullptr);
  });
  d.set_body("data_paths", [](const Args&) -> Reply {
    Json out = Json::object();
    out["data"] = path_text(data_dir());
    const auto home = home_dir();
    out["home"] = home ? Json(path_text(*home)) : Json(nullptr);
    out["shots"] = path_text(shots_dir());
    return out;
  });
  d.set_body("path_exists", [](const Args& a) -> Reply {
    const std::string path = a.path("path");
    struct stat st {};
    // An empty path gives false without calling stat, and any stat failure, such as a missing
    // file, also gives false.
    return Json(!path.empty() && ::stat(path.c_str(), &st) == 0);
  });
}

}  // namespace zelto
