#pragma once
// The progress of one lecture's summary, kept between the steps of its job (each step sends at most one
// request), so that an interrupted step is simply run again and a failed job resumes where it stopped
// when the same lecture is submitted again.
//
// The transcript is split into chunks; each chunk is digested; digests that together do not fit are
// reduced in rounds (split into groups, each group digested) until they fit; the final summary is made
// from what remains.
#include <QString>
#include <QStringList>

#include <optional>

#include "ZuvuruvUdar/Lecture.h"

struct SummaryWork {
    // Chunk and group size: Unicode scalars and estimated tokens, as SummaryPlan::split takes them.
    static constexpr qsizetype pieceCharacters = 10000;
    static constexpr qsizetype pieceTokens = 2000;
    // A digest reply longer than this many UTF-8 bytes is refused.
    static constexpr qsizetype maximumDigestBytes = 24000;
    // Reduction rounds that may complete; a fifth is never begun.
    static constexpr int maximumRounds = 4;
    // The failure texts (interface keys) of a refused digest reply and of a reduction that cannot finish.
    static constexpr char invalidDigestKey[] = "ui.f913d810ad2af9b9";
    static constexpr char reductionFailedKey[] = "summary.reductionFailed";

    Lecture lecture;                    // the snapshot the job works on, taken when the work was made
    std::optional<QStringList> chunks;  // absent until split; empty (present) after each completed round
    QStringList digests;                // of the current level, in chunk or group order
    std::optional<QStringList> groups;  // the current reduction round's pieces, absent between rounds
    QStringList reduced;                // digests of the groups reduced so far in the current round
    int rounds = 0;                     // completed reduction rounds

    explicit SummaryWork(Lecture snapshot) : lecture(std::move(snapshot)) {}

    // True when this progress still belongs to `submitted`: the same transcript fingerprint, languages and
    // title. Otherwise the job starts over.
    bool resumesFor(const Lecture& submitted) const;

    // The evidence of a list of digests: "[Part k]" (1-based), a line feed and the digest, the blocks
    // joined by a blank line; empty for no digests.
    static QString evidence(const QStringList& digests);

    // A digest reply is accepted when it is not blank (white space and line ends at both ends aside) and
    // at most maximumDigestBytes long in UTF-8, untrimmed. Accepted replies are kept untrimmed.
    static bool acceptsDigest(const QString& reply);
};
