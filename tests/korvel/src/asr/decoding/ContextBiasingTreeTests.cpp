// ctest-label: asr
// The word boosting automaton: scores, failure links and back-offs on worked examples, and advance
// against a naive longest-suffix matcher on random phrase sets.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "asr/decoding/context_biasing_tree.h"

namespace korvel_test {
namespace {

using korvel::asr::ContextBiasingTree;
constexpr int A = 1, B = 2, C = 3, D = 4;

int walk(const ContextBiasingTree& t, const std::vector<int>& path) {
    int n = 0;
    for (int tok : path) n = t.node(n).children.at(tok);
    return n;
}

TEST(ContextBiasingTree, FailureLinksBackoffsAndAdvanceOfOverlappingPhrases) {
    ContextBiasingTree t;
    t.build({{A, B, C}, {B, C, D}}, {1.0f, 1.0f}, 0.0f);
    const int ab = walk(t, {A, B}), abc = walk(t, {A, B, C}), b = walk(t, {B}), bc = walk(t, {B, C});
    EXPECT_EQ(t.node(abc).backoff, 0.0f);
    EXPECT_TRUE(t.node(abc).end);
    EXPECT_EQ(t.node(ab).fail, b);
    EXPECT_EQ(t.node(abc).fail, bc);
    // Position scores: 1, then 0 * 1 + ln 2, then ln 3.
    EXPECT_FLOAT_EQ(t.node(abc).accumulated, 1.0f + std::log(2.0f) + std::log(3.0f));
    EXPECT_FLOAT_EQ(t.node(ab).backoff, t.node(b).accumulated - t.node(ab).accumulated);
    EXPECT_EQ(t.advance(ab, C), abc);
    EXPECT_EQ(t.advance(ab, D), 0);

    const auto root = t.step_boost(0);
    EXPECT_EQ(root.base, 0.0f);
    ASSERT_EQ(root.candidates.size(), 2u);
    for (const auto& [tok, score] : root.candidates) EXPECT_FLOAT_EQ(score, 1.0f) << tok;
    // From A B: C extends the match (the suffix B offers C too, but the longest match already did), then
    // the root offers A and B after both back-offs.
    const auto from_ab = t.step_boost(ab);
    std::map<int, float> offered(from_ab.candidates.begin(), from_ab.candidates.end());
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_FLOAT_EQ(offered[C], std::log(3.0f));
    const float back = t.node(ab).backoff + t.node(b).backoff;
    EXPECT_FLOAT_EQ(from_ab.base, back);
    EXPECT_FLOAT_EQ(offered[A], back + 1.0f);
}

TEST(ContextBiasingTree, SharedPrefixesTakeTheLargerScoreAndBadInputIsRefused) {
    ContextBiasingTree t;
    t.build({{A, B}, {A, C}}, {1.0f, 2.0f}, 0.5f);
    EXPECT_FLOAT_EQ(t.node(walk(t, {A})).token_score, 2.0f);
    EXPECT_FLOAT_EQ(t.node(walk(t, {A, B})).accumulated, 2.0f + 1.0f * 0.5f + std::log(2.0f));
    t.build({}, {}, 0.0f);
    EXPECT_EQ(t.size(), 1u);
    t.build({{A}, {}, {B}}, {1.0f, 1.0f, 1.0f}, 0.0f);  // the empty phrase is skipped
    EXPECT_EQ(t.size(), 3u);
    try {
        t.build({{A}, {B}, {C}}, {1.0f, 1.0f}, 0.0f);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "ContextBiasingTree: one score per phrase required");
    }
    EXPECT_EQ(t.size(), 1u);
}

// The node a naive matcher picks: the longest suffix of the history that is a path of the trie.
int naive_state(const ContextBiasingTree& t, const std::map<std::vector<int>, int>& paths, const std::vector<int>& hist) {
    for (size_t start = 0; start <= hist.size(); ++start) {
        const std::vector<int> suffix(hist.begin() + long(start), hist.end());
        auto it = paths.find(suffix);
        if (it != paths.end()) return it->second;
    }
    return 0;
}

void collect(const ContextBiasingTree& t, int node, std::vector<int>& path, std::map<std::vector<int>, int>& out) {
    out[path] = node;
    for (const auto& [tok, child] : t.node(node).children) {
        path.push_back(tok);
        collect(t, child, path, out);
        path.pop_back();
    }
}

TEST(ContextBiasingTree, AdvanceEqualsANaiveSuffixMatcherOnRandomPhraseSets) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 1000; ++round) {
        const int tokens = 2 + int(rng() % 4);
        std::vector<std::vector<int>> phrases(1 + rng() % 5);
        for (auto& p : phrases) {
            p.resize(1 + rng() % 4);
            for (int& x : p) x = int(rng() % tokens);
        }
        ContextBiasingTree t;
        t.build(phrases, std::vector<float>(phrases.size(), 1.0f), 0.3f);
        std::map<std::vector<int>, int> paths;
        std::vector<int> path;
        collect(t, 0, path, paths);
        std::vector<int> hist;
        int node = 0;
        for (int s = 0; s < 30; ++s) {
            const int tok = int(rng() % (tokens + 1));  // sometimes a token no phrase has
            hist.push_back(tok);
            node = t.advance(node, tok);
            ASSERT_EQ(node, naive_state(t, paths, hist)) << "round " << round << " step " << s;
        }
    }
}

}  // namespace
}  // namespace korvel_test
