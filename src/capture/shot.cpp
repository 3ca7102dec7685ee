/*
 * Turns a Shot into a JSON object with its five fields, keyed by name.
 */
#include "capture/shot.hpp"

namespace zelto {

Json write_shot_json(const Shot& shot) {
  Json o = Json::object();
  o["path"] = shot.path;
  o["width"] = shot.width;
  o["height"] = shot.height;
  o["ts"] = shot.ts;
  o["source"] = shot.source;
  return o;
}

}  // namespace zelto
