#pragma once
// A list of SHA-256 checksums as `sha256sum` writes it: one "<64 hex digits>  <file name>" a line (a "*"
// in place of the second space marks binary mode and means the same here).
#include <QByteArray>
#include <QHash>
#include <QString>

// File name -> lower-case hex digest. Empty lines and lines starting with "#" are skipped; any other line
// that is not of the form above throws std::runtime_error naming its line number.
QHash<QString, QString> parseChecksumList(const QByteArray& text);
