// The command handler, the one include the bodies and their callers use: the
// command table (command_table.hpp), argument reading (args.hpp), what a body
// returns and the page's envelope (answer.hpp), where worker commands run
// (executor.hpp) and the dispatcher (dispatcher.hpp).
#pragma once

#include "lib/answer.hpp"
#include "lib/args.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "lib/executor.hpp"
