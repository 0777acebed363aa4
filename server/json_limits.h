#pragma once
// JSON from a client, parsed under caps. nlohmann's ordered_json finds an object's member
// by walking the members before it, so an object of n members costs n² to build (40,000
// members took 45 s); the depth is capped too, since printing and freeing a value walk it
// recursively. No request the app sends comes near either cap.
#include <nlohmann/json.hpp>

#include <string_view>

namespace tankora::server {

constexpr size_t kJsonMembersMax = 512;
constexpr size_t kJsonDepthMax = 64;

enum class JsonFault { none, syntax, tooLarge };

// `text` as one JSON value; discarded, with `fault` set, when it is no JSON or holds an
// object of more than kJsonMembersMax members or values nested deeper than kJsonDepthMax.
nlohmann::ordered_json parseLimited(std::string_view text, JsonFault& fault);

}  // namespace tankora::server
