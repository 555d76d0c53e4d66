#include "Summaries/SummaryWork.h"

#include "ZuvuruvUdar/UnicodeText.h"

bool SummaryWork::resumesFor(const Lecture& submitted) const {
    return lecture.fingerprint() == submitted.fingerprint() &&
           lecture.sourceLanguage == submitted.sourceLanguage &&
           lecture.targetLanguage == submitted.targetLanguage && canonicallyEqual(lecture.title, submitted.title);
}

QString SummaryWork::evidence(const QStringList& digests) {
    QStringList blocks;
    blocks.reserve(digests.size());
    for (qsizetype k = 0; k < digests.size(); ++k)
        blocks.append(QStringLiteral("[Part %1]\n").arg(k + 1) + digests[k]);
    return blocks.join(QStringLiteral("\n\n"));
}

bool SummaryWork::acceptsDigest(const QString& reply) {
    return !isBlank(reply) && reply.toUtf8().size() <= maximumDigestBytes;
}
