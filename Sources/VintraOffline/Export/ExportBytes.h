#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// The outcome of producing the bytes of one export: the bytes, or the interface text key of the failure.
// The writers report keys, not texts, so that the message is rendered in the interface language of the
// moment it is shown.
struct ExportBytes {
    QByteArray bytes;
    QString errorKey;

    bool ok() const { return errorKey.isEmpty(); }
    static ExportBytes success(QByteArray bytes) { return ExportBytes{std::move(bytes), {}}; }
    static ExportBytes failure(QString key) { return ExportBytes{{}, std::move(key)}; }
};
