#include "shell/main_loop.hpp"

#include <glib.h>

namespace zelto {

namespace {

using Fn = std::function<void()>;

gboolean run_once(gpointer data) {
  (*static_cast<Fn*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<Fn*>(data); }

}  // namespace

void post_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new Fn(std::move(fn)), drop);
}

void after_main(unsigned ms, std::function<void()> fn) {
  // g_timeout_add attaches to the default context, which the main loop runs.
  GSource* source = g_timeout_source_new(ms);
  g_source_set_callback(source, run_once, new Fn(std::move(fn)), drop);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace zelto
