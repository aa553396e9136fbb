// The replacement nodes of the shims that keep one per live recognised shader ("BF2", "fifa",
// "MstnBenchmark"), as a search tree by application shader, kept through the nodes
// themselves, so that neither a bind nor a deletion walks them all.
#pragma once

#include <cstdint>

#include "ddi/ddi.hpp"

namespace zeb9 {

// One recognised application shader still alive, with the replacement made for it.
struct ReplacementNode {
    ddi::HANDLE appShader;
    ddi::HANDLE replacementShader;
    // The tree: ordered by appShader, then by age; each node's priority above its children's.
    ReplacementNode* below[2] = {nullptr, nullptr};  // smaller, larger
    std::uint64_t age = 0;                           // how many nodes the shim made before it
    std::uint32_t priority = 0;
};

// Puts node, whose age is above every other's, into the tree rooted at root.
void InsertReplacementNode(ReplacementNode*& root, ReplacementNode* node) noexcept;

// Takes node, which is in the tree, out of it.
void RemoveReplacementNode(ReplacementNode*& root, const ReplacementNode* node) noexcept;

// Deletes every node of the tree rooted at root.
void DeleteReplacementNodes(ReplacementNode* root) noexcept;

// The newest node for the application shader, or null. Inline, as every bind looks.
inline ReplacementNode* NewestReplacementNode(ReplacementNode* root, ddi::HANDLE appShader) noexcept {
    const auto key = reinterpret_cast<std::uintptr_t>(appShader);
    ReplacementNode* newest = nullptr;
    for (ReplacementNode* node = root; node != nullptr;) {
        if (node->appShader == appShader) newest = node;
        node = node->below[reinterpret_cast<std::uintptr_t>(node->appShader) <= key];
    }
    return newest;
}

}  // namespace zeb9
