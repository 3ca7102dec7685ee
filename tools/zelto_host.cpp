// zelto-host: Zelto's command handler without the desktop, for tests,
// benchmarks and scripts.
//
//   zelto-host call NAME ['{json args}']   the reply as one JSON line; on
//                                          failure the sentence on stderr, exit 1
//   zelto-host read SOURCE PATH            one session file parsed by that
//                                          source's reader, as one JSON object
//   zelto-host commands                    the names of the command table, one
//                                          a line, in the table's order
#include <cstdio>
#include <future>
#include <memory>
#include <iostream>
#include <string>

#include "lib/commands.hpp"
#include "lib/services.hpp"
#include "platform/platform.hpp"
#ifdef ZELTO_HAVE_KEYRING
#include "platform/credential_store.hpp"
#endif
#include "sessions/catalogue.hpp"
#include "sessions/read_session.hpp"
#include "sessions/readers/readers.hpp"
#include "store/paths.hpp"
#include "util/json.hpp"

namespace {

int usage() {
  std::cerr << "usage: zelto-host call NAME ['{json args}']\n"
               "       zelto-host read SOURCE PATH\n"
               "       zelto-host commands\n";
  return 2;
}

int call(const std::string& name, const std::string& args_text) {
  zelto::Json args = zelto::Json::object();
  zelto::ArgsText source;
  if (!args_text.empty()) {
    auto parsed = zelto::parse_json(args_text);
    if (!parsed || !parsed->is_object()) {
      std::cerr << "The arguments must be one JSON object.\n";
      return 2;
    }
    args = std::move(*parsed);
    source = zelto::ArgsText::copy_of(args_text);
  }
  zelto::InlineExecutor executor;
  zelto::Dispatcher dispatcher(executor);
  // No window here: no file chooser (read_chat_file reads only inside the
  // configured folders), no clipboard, no panel for a capture to hide. The
  // keyring when the build has one; the hosted providers may be pointed at
  // a test server.
  zelto::Platform platform = zelto::portable_platform();
#ifdef ZELTO_HAVE_KEYRING
  platform.keys = zelto::secret_service_store();
#endif
  zelto::Catalogue catalogue;
  zelto::Services services(std::move(platform), catalogue,
                           zelto::data_dir() / "activity.json");
  services.hosts = zelto::hosts_from_environment();
  zelto::add_portable_commands(dispatcher, services);
  // The activity history as the panel program keeps it: loaded at the
  // start, saved before the end.
  services.activity.load();
  services.activity.apply_watch_settings();
  // Most commands reply before call() returns; the AI calls reply later,
  // from the thread that drives their transfers.
  auto answer = std::make_shared<std::promise<zelto::Answer>>();
  auto future = answer->get_future();
  dispatcher.call(name, std::move(args), [answer](zelto::Answer reply) { answer->set_value(std::move(reply)); },
                  std::move(source));
  const zelto::Answer reply = future.get();
  services.activity.save();
  if (!reply) {
    std::cerr << reply.error() << "\n";
    return 1;
  }
  // Printed as the page is given it: a serialised value as it is.
  std::cout << zelto::answer_text(*reply) << "\n";
  return 0;
}

int read(const std::string& source, const std::string& path) {
  auto parsed = zelto::read_session_file(source, path);
  if (!parsed) {
    std::cerr << parsed.error() << "\n";
    return 1;
  }
  std::cout << zelto::parsed_session_json(*parsed).dump(-1, ' ', false,
                                                         zelto::Json::error_handler_t::replace)
            << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string verb = argv[1];
  if (verb == "call" && (argc == 3 || argc == 4)) return call(argv[2], argc == 4 ? argv[3] : "");
  if (verb == "read" && argc == 4) return read(argv[2], argv[3]);
  if (verb == "commands" && argc == 2) {
    for (const auto& command : zelto::command_table()) std::cout << command.name << "\n";
    return 0;
  }
  return usage();
}
