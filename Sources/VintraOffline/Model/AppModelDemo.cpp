// Demo captions: a scripted passage played word by word through the live caption drafts, with no audio,
// engines or stored records. Runs only on the demonstration lecture.
#include <QPointer>

#include "Model/AppModel.h"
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

void AppModel::toggleDemoCaptions() {
    if (demonstrating_) {
        stopDemoCaptions();
        return;
    }
    const auto lecture = selected();
    if (!lecture || !lecture->isDemo || captureBusy()) return;
    stopDemoCaptions();
    setDemonstrating(true);
    setPage(AppPage::live);
    setFollowLatest(true);
    const QUuid token = freshUuid();
    setDemoToken(token);
    demoCancel_ = CancelToken::make();
    demoTask_.emplace(runDemo(token, demoCancel_));
}

void AppModel::stopDemoCaptions() {
    if (!demonstrating_ && !demoTask_) return;
    setDemoToken(std::nullopt);
    if (demoCancel_) demoCancel_->cancel();
    demoCancel_.reset();
    demoTask_.reset();
    setDemonstrating(false);
    captions().reset();
}

QCoro::Task<> AppModel::runDemo(QUuid token, std::shared_ptr<CancelToken> cancel) {
    QPointer<AppModel> self = this;
    auto clock = clock_;  // the frame keeps the clock of a pending sleep alive
    for (const DemoLine& line : demoScript) {
        if (cancel->cancelled() || !self) break;
        const QUuid id = freshUuid();
        self->captions().begin(id);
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
            self->captions().source(words.mid(0, std::min(k + 1, wordCount)).join(QLatin1Char(' ')), id);
            if (k >= 4) self->captions().translation(graphemePrefix(translation, 2 * k - 6), id);
            if (!co_await sleepFor(*clock, demoStepSeconds, cancel) || !self) {
                ended = true;
                break;
            }
        }
        if (ended) break;
        self->captions().translation(translation, id);
        self->captions().close(id);
        if (!co_await sleepFor(*clock, demoLinePauseSeconds, cancel) || !self) break;
    }
    if (self) self->endDemo(token);
}

void AppModel::endDemo(const QUuid& token) {
    if (demoToken_ != token) return;
    setDemonstrating(false);
    setDemoToken(std::nullopt);
    demoCancel_.reset();
    demoTask_.reset();
    captions().reset();
}
