// The name a mistyped one was probably meant to be.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeb9::sim {

// The candidate nearest to `name` by edit distance, ASCII case aside, when it is close
// enough to be a slip (at most a third of the name's letters, and at least one, differ);
// else empty.
std::string NearestName(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace zeb9::sim
