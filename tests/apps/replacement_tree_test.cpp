// "BF2"'s tree of replacement nodes against a plain list searched newest first, the order the
// shim's choices and deletions follow.
#include "apps/replacement_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace zeb9 {
namespace {

ddi::HANDLE Handle(std::uintptr_t value) { return reinterpret_cast<ddi::HANDLE>(value); }

std::size_t Depth(const ReplacementNode* node) {
    return node == nullptr ? 0 : 1 + std::max(Depth(node->below[0]), Depth(node->below[1]));
}

// Handles as hosts give them: rising, falling, scattered, and few values given many times.
std::vector<std::uintptr_t> Handles(int order, std::size_t count) {
    std::vector<std::uintptr_t> handles(count);
    std::mt19937_64 random(static_cast<std::uint64_t>(order));
    for (std::size_t k = 0; k < count; ++k) {
        switch (order) {
            case 0: handles[k] = 0x1000 + 16 * k; break;
            case 1: handles[k] = 0x100000 - 16 * k; break;
            case 2: handles[k] = random() | 1; break;
            default: handles[k] = 1 + random() % 7; break;
        }
    }
    return handles;
}

TEST(ReplacementTree, FindsTheNewestNodeOfAHandleAndStaysShallow) {
    constexpr std::size_t kNodes = 4000;
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE("handle order " + std::to_string(order));
        std::vector<std::unique_ptr<ReplacementNode>> nodes;
        std::deque<ReplacementNode*> newestFirst;
        ReplacementNode* root = nullptr;
        const std::vector<std::uintptr_t> handles = Handles(order, kNodes);
        for (std::size_t k = 0; k < kNodes; ++k) {
            nodes.push_back(std::make_unique<ReplacementNode>(ReplacementNode{Handle(handles[k]), Handle(k + 1)}));
            nodes.back()->age = k;
            InsertReplacementNode(root, nodes.back().get());
            newestFirst.push_front(nodes.back().get());
        }
        EXPECT_LE(Depth(root), static_cast<std::size_t>(4 * std::log2(kNodes)));

        // Removed in an order of their own; after each removal every handle finds what the list
        // finds first, and a handle no node has finds nothing.
        std::vector<ReplacementNode*> removal(newestFirst.begin(), newestFirst.end());
        std::shuffle(removal.begin(), removal.end(), std::mt19937_64(99));
        for (std::size_t k = 0; k < removal.size(); ++k) {
            RemoveReplacementNode(root, removal[k]);
            newestFirst.erase(std::find(newestFirst.begin(), newestFirst.end(), removal[k]));
            if (k % 97 != 0 && k + 1 != removal.size()) continue;
            for (std::size_t probe = 0; probe < kNodes; probe += 7) {
                const ddi::HANDLE handle = Handle(handles[probe]);
                const auto first = std::find_if(newestFirst.begin(), newestFirst.end(),
                                                [&](const ReplacementNode* node) { return node->appShader == handle; });
                ASSERT_EQ(NewestReplacementNode(root, handle), first == newestFirst.end() ? nullptr : *first);
            }
            ASSERT_EQ(NewestReplacementNode(root, Handle(0)), nullptr);
        }
        EXPECT_EQ(root, nullptr);
    }
}

}  // namespace
}  // namespace zeb9
