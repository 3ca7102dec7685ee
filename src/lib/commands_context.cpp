/*
 * Binds the bodies of project_snapshot, handoff_write and read_chat_file. Each body reads its
 * arguments, calls the matching library function, and turns an unexpected result into a failure
 * reply. project_snapshot runs git through the platform's process runner, and read_chat_file
 * checks the path against the platform's chosen value before reading.
 */
#include "context/chat_file.hpp"
#include "context/handoff.hpp"
#include "context/snapshot.hpp"
#include "lib/commands.hpp"

namespace zelto {

namespace {

// The hand-off files of handoff_write, every element checked before anything
// is written: an element without a text `name` and `content` fails the call
// with the argument error.
std::vector<OutFile> read_out_files(const Args& a) {
  const Json& list = a.list("files");
  std::vector<OutFile> files;
  files.reserve(list.size());
  for (const auto& item : list) {
    // A single non-object element fails the whole call, so handoff_write never receives a partial
    // list.
    if (!item.is_object())
      a.fail_arg("files", "invalid type: " + describe_json(item) + ", expected struct OutFile");
    OutFile f;
    f.name = a.field_text("files", member(item, "name"), "name");
    f.content = a.field_text("files", member(item, "content"), "content");
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace

// Bodies of handoff_write, project_snapshot and read_chat_file.
void add_context_commands(Dispatcher& d, const Platform& platform) {
  // The runner is copied into the capture, so the body does not need the Platform to outlive it.
  d.set_body("project_snapshot", [runner = platform.processes](const Args& a) -> Reply {
    const std::string path = a.path("path");
    SnapshotOptions options;
    options.git.runner = runner;
    auto snap = project_snapshot(path, options);
    if (!snap) return fail(snap.error());
    return std::move(*snap);
  });
  d.set_body("handoff_write", [](const Args& a) -> Reply {
    const std::string folder = a.path("folder");
    const std::string dir = a.path("dir");
    const std::vector<OutFile> files = read_out_files(a);
    const std::vector<std::string> shots = a.paths("shots");
    auto written = handoff_write(folder, dir, files, shots);
    if (!written) return fail(written.error());
    return Json(std::move(*written));
  });
  d.set_body("read_chat_file", [chosen = platform.chosen](const Args& a) -> Reply {
    const std::string path = a.path("path");
    // The check comes before the read, so a refused path is never opened.
    if (!chat_file_permitted(path, chosen.get())) return fail(kChatFileNotPermitted);
    auto text = read_chat_file(path);
    if (!text) return fail(text.error());
    return Json(std::move(*text));
  });
}

}  // namespace zelto
