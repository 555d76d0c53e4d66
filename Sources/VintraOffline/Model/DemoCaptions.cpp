#include "Model/DemoCaptions.h"

#include <QPointer>

#include <algorithm>

#include "Captions/LiveCaptions.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

constexpr double demoStepSeconds = 0.11;
constexpr double demoLinePauseSeconds = 2.0;

struct DemoLine {
    const char16_t* source;
    const char16_t* translation;
};

constexpr DemoLine demoScript[] = {
    {u"A change in income shifts the entire demand curve, while a price change causes movement along the "
     u"curve.",
     u"收入变化会使整条需求曲线移动，而价格变化引起的是沿曲线的移动。"},
    {u"The key idea is to distinguish a change in demand from a change in quantity demanded.",
     u"关键在于区分需求的变化与需求量的变化。"},
    {u"For next week, choose a product you use every day and explain how its market reaches equilibrium.",
     u"下周请选一种你每天使用的商品，并解释它的市场如何达到均衡。"},
};

}  // namespace

DemoCaptions::DemoCaptions(std::shared_ptr<ModelClock> clock, LiveCaptions& captions, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), captions_(captions) {}

DemoCaptions::~DemoCaptions() = default;

void DemoCaptions::setDemonstrating(bool value) {
    if (demonstrating_ == value) return;
    demonstrating_ = value;
    emit demonstratingChanged();
}

void DemoCaptions::setToken(const std::optional<QUuid>& value) {
    if (token_ == value) return;
    token_ = value;
    emit tokenChanged();
}

void DemoCaptions::start(const std::function<void()>& raised) {
    stop();
    setDemonstrating(true);
    if (raised) raised();
    const QUuid token = freshUuid();
    setToken(token);
    cancel_ = CancelToken::make();
    task_.emplace(run(token, cancel_));
}

void DemoCaptions::stop() {
    if (!demonstrating_ && !task_) return;
    setToken(std::nullopt);
    if (cancel_) cancel_->cancel();
    cancel_.reset();
    task_.reset();
    setDemonstrating(false);
    captions_.reset();
}

QCoro::Task<> DemoCaptions::run(QUuid token, std::shared_ptr<CancelToken> cancel) {
    QPointer<DemoCaptions> self = this;
    auto clock = clock_;  // the frame keeps the clock of a pending sleep alive
    for (const DemoLine& line : demoScript) {
        if (cancel->cancelled() || !self) break;
        const QUuid id = freshUuid();
        self->captions_.begin(id);
        const QString source = QString::fromUtf16(line.source);
        const QString translation = QString::fromUtf16(line.translation);
        const QStringList words = source.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const qsizetype wordCount = words.size();
        const qsizetype steps = std::max(wordCount, graphemeCount(translation) / 2 + 4);
        bool ended = false;
        for (qsizetype k = 0; k < steps; ++k) {
            if (cancel->cancelled() || !self) {
                ended = true;
                break;
            }
            self->captions_.source(words.mid(0, std::min(k + 1, wordCount)).join(QLatin1Char(' ')), id);
            if (k >= 4) self->captions_.translation(graphemePrefix(translation, 2 * k - 6), id);
            if (!co_await sleepFor(*clock, demoStepSeconds, cancel) || !self) {
                ended = true;
                break;
            }
        }
        if (ended) break;
        self->captions_.translation(translation, id);
        self->captions_.close(id);
        if (!co_await sleepFor(*clock, demoLinePauseSeconds, cancel) || !self) break;
    }
    if (self) self->end(token);
}

void DemoCaptions::end(const QUuid& token) {
    if (token_ != token) return;
    setDemonstrating(false);
    setToken(std::nullopt);
    cancel_.reset();
    task_.reset();
    captions_.reset();
}
