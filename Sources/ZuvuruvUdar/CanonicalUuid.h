#pragma once
// UUIDs in their one text form: 36 characters, 8-4-4-4-12 hexadecimal digits, written in upper case.
//
// QUuid::fromString is not used for reading: it accepts braces and other forms, and it answers the nil
// UUID (which is a valid value here) with the same null value it uses for "not a UUID".
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// Reads the 36-character form; hexadecimal digits of either case, hyphens exactly at 8, 13, 18 and 23,
// nothing else (no braces, no spaces). The nil UUID parses.
std::optional<QUuid> parseCanonicalUuid(QStringView text);

// The canonical upper-case text, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString canonicalUuidText(const QUuid& uuid);

// A fresh random (version 4) UUID.
QUuid freshUuid();
