#pragma once
// The constant translation table behind strings::t; only strings.cpp and the
// table's own tests look at it directly.
#include <span>
#include <string_view>

namespace tankora::strings::detail {

struct Entry {
    std::string_view key;
    std::string_view en;
    std::string_view ur;
};

// Every row, sorted by key.
std::span<const Entry> table();

// The row of `key`, or nullptr.
const Entry* find(std::string_view key);

}  // namespace tankora::strings::detail
