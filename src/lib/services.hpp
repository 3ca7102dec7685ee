// What the program owns and hands to its commands and threads: the desktop
// facilities, the AI providers' addresses, and the services that keep state
// for the life of the program (the session catalogue, the activity history
// with its watch settings, the automatic writer's log). The panel program
// and zelto-host each make one at their start; a test makes its own. It
// must outlive every dispatcher and thread it was handed to.
#pragma once

#include <filesystem>

#include "activity/history.hpp"
#include "capture/capture.hpp"
#include "checkpoint/autosave.hpp"
#include "llm/llm.hpp"
#include "platform/platform.hpp"

namespace zelto {

class Catalogue;

struct Services {
  // The history is kept in `activity_file`.
  Services(Platform platform, Catalogue& catalogue, std::filesystem::path activity_file)
      : platform(std::move(platform)), catalogue(catalogue), activity(std::move(activity_file)) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  Platform platform;
  ProviderHosts hosts;  // the real hosts unless a test points them elsewhere
  Catalogue& catalogue;
  ActivityHistory activity;
  AutosaveLog autosave;
  // What a capture asks of the panel; empty where there is none.
  CaptureHooks capture;
};

}  // namespace zelto
