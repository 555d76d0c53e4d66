// The phrase automaton behind word boosting: a trie over token ids with Aho-Corasick failure links.
// Before each joint pass the decoder asks which tokens would extend a match from its current node and
// with what score; after each emitted token it moves the node along the automaton.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API ContextBiasingTree {
  public:
    struct Node {
        float accumulated = 0.0f;  // sum of token scores from the root
        float token_score = 0.0f;  // score for entering this node
        float backoff = 0.0f;      // 0 at phrase ends, else accumulated(fail) - accumulated
        bool end = false;
        int fail = 0;
        std::unordered_map<int, int> children;
    };
    struct Boost {
        float base = 0.0f;
        std::vector<std::pair<int, float>> candidates;  // (token, score)
    };

    ContextBiasingTree();

    // Replaces the tree; one score per phrase (std::invalid_argument otherwise). Empty phrases are skipped.
    void build(const std::vector<std::vector<int>>& phrases, const std::vector<float>& scores, float depth_weight);
    void fill_fail();
    Boost step_boost(int node) const;
    int advance(int node, int token) const;

    size_t size() const { return nodes_.size(); }
    const Node& node(int i) const { return nodes_[size_t(i)]; }

  private:
    void reset();
    std::vector<Node> nodes_;
};

}  // namespace korvel::asr
