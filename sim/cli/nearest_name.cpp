/*
 * Measures the edit distance from the typed name to each candidate and keeps the smallest one that
 * lies within a limit taken from the name's length.
 */
#include "cli/nearest_name.hpp"

#include <algorithm>
#include <numeric>

namespace zeb9::sim {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Levenshtein distance with adjacent swaps counting one edit.
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    // Reaching the first j letters of b from an empty prefix takes j insertions.
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // Two crossed letters cost one edit: "ab" to "ba" gives before[0] + 1 = 1, where two
            // substitutions would give 2.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Moves the rows on by one: before takes row i - 1 and previous row i, while current gets
        // the oldest storage, which the next pass overwrites.
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

}  // namespace

std::string NearestName(std::string_view name, const std::vector<std::string>& candidates) {
    const std::size_t allowed = std::max<std::size_t>(1, name.size() / 3);
    std::string nearest;
    // Starting one above the limit lets the strict comparison enforce it too; among equal
    // distances the earliest candidate stays.
    std::size_t best = allowed + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = Distance(name, candidate);
        if (distance < best) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

}  // namespace zeb9::sim
