#include "asr/decoding/context_biasing_tree.h"

#include <cmath>
#include <deque>
#include <stdexcept>
#include <unordered_set>

namespace korvel::asr {

ContextBiasingTree::ContextBiasingTree() { reset(); }

void ContextBiasingTree::reset() {
    nodes_.clear();
    nodes_.emplace_back();
    nodes_[0].children.max_load_factor(1.0f);
}

void ContextBiasingTree::build(const std::vector<std::vector<int>>& phrases, const std::vector<float>& scores,
                               float depth_weight) {
    reset();
    if (phrases.size() != scores.size()) {
        throw std::invalid_argument("ContextBiasingTree: one score per phrase required");
    }
    for (size_t p = 0; p < phrases.size(); ++p) {
        const std::vector<int>& phrase = phrases[p];
        const float h = scores[p];
        int cur = 0;
        for (size_t i = 0; i < phrase.size(); ++i) {
            const int t = phrase[i];
            const float o = i == 0 ? h : h * depth_weight + std::log(float(i + 1));
            const bool last = i + 1 == phrase.size();
            auto it = nodes_[size_t(cur)].children.find(t);
            int next;
            if (it != nodes_[size_t(cur)].children.end()) {
                next = it->second;
                Node& child = nodes_[size_t(next)];
                child.token_score = std::max(child.token_score, o);
                if (last) child.end = true;
            } else {
                Node child;
                child.token_score = o;
                child.accumulated = o + nodes_[size_t(cur)].accumulated;
                child.end = last;
                child.children.max_load_factor(1.0f);
                next = int(nodes_.size());
                nodes_.push_back(std::move(child));
                nodes_[size_t(cur)].children.emplace(t, next);
            }
            cur = next;
        }
    }
    // Shared prefixes took the maximum token score; make the sums agree with it.
    std::deque<int> queue{0};
    while (!queue.empty()) {
        const int n = queue.front();
        queue.pop_front();
        for (const auto& [t, c] : nodes_[size_t(n)].children) {
            nodes_[size_t(c)].accumulated = nodes_[size_t(n)].accumulated + nodes_[size_t(c)].token_score;
            queue.push_back(c);
        }
    }
    fill_fail();
}

void ContextBiasingTree::fill_fail() {
    nodes_[0].fail = 0;
    std::deque<int> queue;
    for (const auto& [t, c] : nodes_[0].children) {
        nodes_[size_t(c)].fail = 0;
        queue.push_back(c);
    }
    while (!queue.empty()) {
        const int n = queue.front();
        queue.pop_front();
        for (const auto& [t, c] : nodes_[size_t(n)].children) {
            int d = nodes_[size_t(n)].fail;
            while (d != 0 && nodes_[size_t(d)].children.count(t) == 0) d = nodes_[size_t(d)].fail;
            auto it = nodes_[size_t(d)].children.find(t);
            nodes_[size_t(c)].fail = (it != nodes_[size_t(d)].children.end() && it->second != c) ? it->second : 0;
            queue.push_back(c);
        }
    }
    for (size_t i = 1; i < nodes_.size(); ++i) {
        Node& n = nodes_[i];
        n.backoff = n.end ? 0.0f : nodes_[size_t(n.fail)].accumulated - n.accumulated;
    }
}

ContextBiasingTree::Boost ContextBiasingTree::step_boost(int node) const {
    Boost out;
    float sum = 0.0f;
    std::unordered_set<int> offered;
    int x = node;
    for (;;) {
        for (const auto& [t, c] : nodes_[size_t(x)].children) {
            if (!offered.insert(t).second) continue;
            out.candidates.emplace_back(t, sum + nodes_[size_t(c)].token_score);
        }
        if (x == 0) break;
        sum += nodes_[size_t(x)].backoff;
        x = nodes_[size_t(x)].fail;
    }
    out.base = sum;
    return out;
}

int ContextBiasingTree::advance(int node, int token) const {
    int x = node;
    for (;;) {
        auto it = nodes_[size_t(x)].children.find(token);
        if (it != nodes_[size_t(x)].children.end()) return it->second;
        if (x == 0) return 0;
        x = nodes_[size_t(x)].fail;
    }
}

}  // namespace korvel::asr
