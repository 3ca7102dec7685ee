// Hash containers keyed by text, under the keyed hash of the JSON index
// (JsonKeyHash). The brief's keys are the session's own text (paths, lines,
// words, requests), written by others: under the fixed standard hash, keys
// chosen to collide would put every element in one bucket.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "util/json.hpp"

namespace zelto {

using TextSet = std::unordered_set<std::string, JsonKeyHash, std::equal_to<>>;
template <class T>
using TextMap = std::unordered_map<std::string, T, JsonKeyHash, std::equal_to<>>;

}  // namespace zelto
