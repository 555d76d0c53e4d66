// ggml's BLAS backend used from several threads at once, as the recognizer's sessions do when
// requests overlap: every product must come out as it does alone.
#include <gtest/gtest.h>

// Builds without the BLAS backend (the thread-sanitizer one) have nothing to test here.
#ifdef GGML_USE_BLAS
#include <ggml-alloc.h>
#include <ggml-backend.h>
#include <ggml-blas.h>
#include <ggml.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gguf/GgufFixture.h"

namespace {

using korvel_test::random_values;

// One product a x b on a BLAS backend of its own, with its own tensors and buffer.
class BlasProduct {
  public:
    BlasProduct(int64_t k, int64_t m, int64_t n, int threads, uint32_t seed)
        : backend_(ggml_backend_blas_init()),
          ctx_(ggml_init({ggml_tensor_overhead() * 8 + ggml_graph_overhead(), nullptr, true})) {
        ggml_backend_blas_set_n_threads(backend_, threads);
        a_ = ggml_new_tensor_2d(ctx_, GGML_TYPE_F32, k, m);
        b_ = ggml_new_tensor_2d(ctx_, GGML_TYPE_F32, k, n);
        out_ = ggml_mul_mat(ctx_, a_, b_);
        graph_ = ggml_new_graph(ctx_);
        ggml_build_forward_expand(graph_, out_);
        buffer_ = ggml_backend_alloc_ctx_tensors_from_buft(ctx_, ggml_backend_cpu_buffer_type());
        const std::vector<float> a = random_values(size_t(k * m), seed);
        const std::vector<float> b = random_values(size_t(k * n), seed + 1);
        ggml_backend_tensor_set(a_, a.data(), 0, ggml_nbytes(a_));
        ggml_backend_tensor_set(b_, b.data(), 0, ggml_nbytes(b_));
    }
    ~BlasProduct() {
        ggml_backend_buffer_free(buffer_);
        ggml_free(ctx_);
        ggml_backend_free(backend_);
    }
    BlasProduct(const BlasProduct&) = delete;
    BlasProduct& operator=(const BlasProduct&) = delete;

    std::vector<float> compute() {
        std::vector<float> out(size_t(ggml_nelements(out_)));
        if (ggml_backend_graph_compute(backend_, graph_) != GGML_STATUS_SUCCESS) return {};
        ggml_backend_tensor_get(out_, out.data(), 0, ggml_nbytes(out_));
        return out;
    }

  private:
    ggml_backend_t backend_;
    ggml_context* ctx_;
    ggml_tensor *a_ = nullptr, *b_ = nullptr, *out_ = nullptr;
    ggml_cgraph* graph_ = nullptr;
    ggml_backend_buffer_t buffer_ = nullptr;
};

// Two backends with different thread counts, started together round after round: each product must
// equal, bit for bit, what the same backend gives running alone.
TEST(GgmlBlasConcurrency, OverlappingProductsEqualTheirLoneResults) {
    constexpr int kRounds = 300;
    BlasProduct wide(512, 512, 201, 4, 11), narrow(512, 384, 301, 1, 23);
    const std::vector<float> wide_alone = wide.compute(), narrow_alone = narrow.compute();
    ASSERT_FALSE(wide_alone.empty());
    ASSERT_FALSE(narrow_alone.empty());

    std::atomic<int> arrived{0};
    int wide_wrong = 0, narrow_wrong = 0;
    auto rounds = [&](BlasProduct& product, const std::vector<float>& alone, int& wrong) {
        for (int round = 0; round < kRounds; ++round) {
            // Both threads enter each round's product together, without a timed wait.
            arrived.fetch_add(1);
            while (arrived.load() < 2 * (round + 1)) std::this_thread::yield();
            const std::vector<float> got = product.compute();
            if (got.size() != alone.size() ||
                std::memcmp(got.data(), alone.data(), got.size() * sizeof(float)) != 0)
                ++wrong;
        }
    };
    std::thread other([&] { rounds(narrow, narrow_alone, narrow_wrong); });
    rounds(wide, wide_alone, wide_wrong);
    other.join();
    EXPECT_EQ(wide_wrong, 0) << "of " << kRounds << " overlapping rounds";
    EXPECT_EQ(narrow_wrong, 0) << "of " << kRounds << " overlapping rounds";
}

}  // namespace

#endif  // GGML_USE_BLAS
