/*
 * Registers the target commands: detecting installed targets, the three launch commands, and
 * auto_paste. The launch bodies share the platform's process runner and auto_paste shares its
 * display access, each captured by shared pointer so that the bodies keep them alive. Every launch
 * result goes through answer(), which turns a failed Launched into a failure reply and a success
 * into null.
 */
#include "lib/commands.hpp"
#include "targets/detect.hpp"
#include "targets/launch.hpp"
#include "targets/paste.hpp"

namespace zelto {

namespace {

Reply answer(const Launched& launched) {
  if (!launched) return fail(launched.error());
  return Json(nullptr);
}

}  // namespace

// Bodies of targets_detect, launch_app, launch_cli, launch_custom and
// auto_paste.
void add_target_commands(Dispatcher& d, const Platform& platform) {
  const std::shared_ptr<ProcessRunner> runner = platform.processes;
  const std::shared_ptr<DisplayAccess> display = platform.display;
  d.set_body("targets_detect", [](const Args&) -> Reply {
    Json rows = Json::array();
    // Detection never fails the command: when it cannot finish, the page
    // sees no targets.
    try {
      // The search places are read from the environment on each call, so the next detection sees a
      // changed environment.
      for (const auto& t : targets_detect(DetectPlaces::from_environment())) {
        Json row = Json::object();
        row["id"] = t.id;
        // installed follows from path: a target without a path gives installed false and path
        // null.
        row["installed"] = t.path.has_value();
        row["path"] = value_or_null(t.path);
        rows.push_back(std::move(row));
      }
    } catch (const std::exception&) {
      // Rows built before the throw are dropped, so a failure midway never yields a partial list.
      return Json::array();
    }
    return rows;
  });
  d.set_body("launch_app", [runner](const Args& a) -> Reply {
    const std::string target = a.text("target");
    const auto folder = a.opt_text("folder");
    return answer(launch_app(*runner, target, folder, DetectPlaces::from_environment()));
  });
  d.set_body("launch_cli", [runner](const Args& a) -> Reply {
    const std::string target = a.text("target");
    const std::string folder = a.text("folder");
    const std::string prompt = a.text("prompt");
    return answer(launch_cli(*runner, target, folder, prompt, DetectPlaces::from_environment()));
  });
  d.set_body("launch_custom", [runner](const Args& a) -> Reply {
    const std::string kind = a.text("kind");
    const std::string value = a.text("value");
    const auto folder = a.opt_text("folder");
    const std::string prompt = a.text("prompt");
    return answer(run_custom_command(*runner, kind, value, folder, prompt));
  });
  d.set_body("auto_paste", [display](const Args& a) -> Reply {
    PasteRequest request;
    request.processes = a.texts("processes");
    request.timeout_ms = a.u64("timeoutMs");
    request.delay_ms = a.u64("delayMs");
    request.enter = a.opt_bool("enter").value_or(false);
    return Json(auto_paste(request, *display));
  });
}

}  // namespace zelto
