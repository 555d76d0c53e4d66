#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

class AppModel;

// What the walkthrough carries from its first step to its report. Owned by the walk task for its whole life.
struct SmokeWalkContext {
    QStringList arguments;
    AppModel* model = nullptr;
    // Wall-clock start: a snapshot file modified before it does not count.
    QDateTime startTime;
    // The snapshot directory; also holds "result.json".
    QString directory;
    // The language snapshots in the order they were taken (16 in a complete run).
    QStringList localeSnapshots;
    // Names whose snapshot this run wrote completely; only these can count as present.
    QSet<QString> written;
    bool captchaAutoSend = false;
    bool summaryAlerts = false;
};
