#include "apps/replacement_tree.hpp"

namespace zeb9 {

namespace {

std::uintptr_t Key(ddi::HANDLE shader) noexcept { return reinterpret_cast<std::uintptr_t>(shader); }

bool Before(const ReplacementNode& a, const ReplacementNode& b) noexcept {
    return Key(a.appShader) < Key(b.appShader) || (a.appShader == b.appShader && a.age < b.age);
}

// A node's priority is a hash of its age: handles often come in rising order, and priorities
// that look random whatever the order keep the tree's depth near the logarithm of its size.
std::uint32_t PriorityOf(std::uint64_t age) noexcept {
    std::uint64_t x = age + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((x ^ (x >> 31)) >> 32);
}

// The tree's nodes before key into smaller, the others into larger.
void Split(ReplacementNode* root, const ReplacementNode& key, ReplacementNode*& smaller,
           ReplacementNode*& larger) noexcept {
    if (root == nullptr) {
        smaller = larger = nullptr;
    } else if (Before(*root, key)) {
        smaller = root;
        Split(root->below[1], key, root->below[1], larger);
    } else {
        larger = root;
        Split(root->below[0], key, smaller, root->below[0]);
    }
}

// One tree of two, every node of smaller before every node of larger.
ReplacementNode* Merge(ReplacementNode* smaller, ReplacementNode* larger) noexcept {
    if (smaller == nullptr) return larger;
    if (larger == nullptr) return smaller;
    if (smaller->priority > larger->priority) {
        smaller->below[1] = Merge(smaller->below[1], larger);
        return smaller;
    }
    larger->below[0] = Merge(smaller, larger->below[0]);
    return larger;
}

}  // namespace

void InsertReplacementNode(ReplacementNode*& root, ReplacementNode* node) noexcept {
    node->priority = PriorityOf(node->age);
    ReplacementNode** link = &root;
    while (*link != nullptr && (*link)->priority >= node->priority) link = &(*link)->below[Before(**link, *node)];
    Split(*link, *node, node->below[0], node->below[1]);
    *link = node;
}

void RemoveReplacementNode(ReplacementNode*& root, const ReplacementNode* node) noexcept {
    ReplacementNode** link = &root;
    while (*link != node) link = &(*link)->below[Before(**link, *node)];
    *link = Merge(node->below[0], node->below[1]);
}

void DeleteReplacementNodes(ReplacementNode* root) noexcept {
    // Each smaller child turned up in its parent's place, the tree becomes a chain through the
    // larger children, deleted from the top without a stack.
    while (root != nullptr) {
        if (ReplacementNode* smaller = root->below[0]) {
            root->below[0] = smaller->below[1];
            smaller->below[1] = root;
            root = smaller;
        } else {
            ReplacementNode* larger = root->below[1];
            delete root;
            root = larger;
        }
    }
}

}  // namespace zeb9
