#include "Model/DemoLecture.h"

namespace {

struct DemoRecord {
    double offset;
    bool important;
    const char16_t* source;
    const char16_t* translation;
};

constexpr DemoRecord demoRecords[] = {
    {12.0, false,
     u"Today, we're going to explore one of the most powerful ideas in economics: how supply and demand work "
     u"together to determine prices.",
     u"今天，我们将探索经济学中最重要的概念之一：供给与需求如何共同决定价格。"},
    {48.0, true,
     u"The law of demand tells us that, all else being equal, when the price of a good rises, the quantity "
     u"demanded falls.",
     u"需求定律告诉我们：在其他条件不变的情况下，商品价格上升，需求量就会下降。"},
    {96.0, false,
     u"Think about your favorite coffee shop. If the price of a latte doubles tomorrow, you might start "
     u"making "
     u"coffee at home instead.",
     u"想想你最喜欢的咖啡店。如果明天拿铁的价格翻倍，你可能会开始在家自己做咖啡。"},
    {184.0, true,
     u"Market equilibrium occurs at the point where the supply curve and the demand curve intersect. At this "
     u"price, quantity supplied equals quantity demanded.",
     u"市场均衡发生在供给曲线和需求曲线的交点。在这一价格下，供给量等于需求量。"},
    {253.0, false,
     u"A change in income shifts the entire demand curve. This is different from a movement along the curve "
     u"caused by a change in the good's own price.",
     u"收入变化会使整条需求曲线移动。这与商品自身价格变化引起的沿曲线移动不同。"},
};

QString text(const char16_t* literal) {
    return QString::fromUtf16(literal);
}

QStringList texts(std::initializer_list<const char16_t*> literals) {
    QStringList result;
    for (const char16_t* literal : literals) result.append(text(literal));
    return result;
}

SummaryContent demoSourceSummary() {
    SummaryContent content;
    content.overview =
        text(u"Supply and demand explain how competitive markets determine prices and allocate resources.");
    content.keyPoints = texts({u"Higher prices reduce quantity demanded, other things equal.",
                               u"Equilibrium is where quantity supplied equals quantity demanded.",
                               u"Distinguish shifts in a curve from movements along it."});
    content.terms = {
        SummaryContent::Term{text(u"Ceteris paribus"), text(u"Holding other factors constant.")}};
    content.actionItems = texts({u"Draw supply and demand curves for a familiar product."});
    content.openQuestions = texts({u"What happens when a price ceiling is set below equilibrium?"});
    return content;
}

SummaryContent demoTranslationSummary() {
    SummaryContent content;
    content.overview = text(
        u"本堂课围绕供给与需求展开，解释竞争市场如何形成价格、分配资源，以及市场均衡如何随外部条件变化。");
    content.keyPoints = texts(
        {u"其他条件不变时，价格上升会使需求量下降。", u"供给曲线与需求曲线的交点决定均衡价格与均衡数量。",
         u"区分「沿曲线移动」与「整条曲线位移」：自身价格变化与外部因素变化产生不同影响。"});
    content.terms = {SummaryContent::Term{text(u"Ceteris paribus · 其他条件不变"),
                                          text(u"分析单一变量的影响时，假设其他相关因素保持不变。")},
                     SummaryContent::Term{text(u"Market equilibrium · 市场均衡"),
                                          text(u"供给量与需求量相等的市场状态。")}};
    content.actionItems =
        texts({u"选择一种日常商品，绘制其供给曲线与需求曲线。", u"复习教材第 4 章，并完成课后练习 1–3。"});
    content.openQuestions = texts({u"当价格上限低于均衡价格时，市场会发生什么？"});
    return content;
}

}  // namespace

Lecture makeDemoLecture(const Instant& now) {
    Lecture lecture = Lecture::create(text(u"ECON 101 · 供给、需求与市场均衡"));
    lecture.createdAt = now;
    lecture.isDemo = true;
    lecture.recordedDuration = 1284.0;
    for (const DemoRecord& row : demoRecords) {
        Transcript record = Transcript::create(text(row.source), text(row.translation), row.offset, 12.0);
        record.createdAt = now;
        record.important = row.important;
        record.state = Transcript::State::complete;
        lecture.records.push_back(record);
    }
    lecture.summary =
        LectureSummary{demoSourceSummary(), demoTranslationSummary(), now, 5, lecture.fingerprint()};
    return lecture;
}
