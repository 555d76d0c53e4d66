#pragma once
// A version number of this application or of a published release, ordered by precedence: numeric
// components first (a missing one counts as 0), then prerelease identifiers, a release ranking above its
// prereleases. Build metadata after "+" is accepted and dropped. Components are kept as digit texts, so
// a component of any length compares without overflow.
#include <QString>
#include <QStringList>

#include <optional>

class AppVersion {
  public:
    // Absent when `text` is not a version (longer than 100 UTF-8 bytes, or not of the version form).
    static std::optional<AppVersion> parse(const QString& text);

    // 1 to 4 components, leading zeros removed ("0" for zero).
    const QStringList& numbers() const { return numbers_; }
    // The prerelease identifiers as written; empty for a release.
    const QStringList& prerelease() const { return prerelease_; }

    // Equality is equality of precedence, not of the written text ("1.2" == "1.2.0").
    friend bool operator==(const AppVersion& a, const AppVersion& b) { return compare(a, b) == 0; }
    friend bool operator<(const AppVersion& a, const AppVersion& b) { return compare(a, b) == -1; }
    friend bool operator<=(const AppVersion& a, const AppVersion& b) { return compare(b, a) != -1; }
    friend bool operator>(const AppVersion& a, const AppVersion& b) { return compare(b, a) == -1; }
    friend bool operator>=(const AppVersion& a, const AppVersion& b) { return compare(a, b) != -1; }

  private:
    AppVersion(QStringList numbers, QStringList prerelease)
        : numbers_(std::move(numbers)), prerelease_(std::move(prerelease)) {}

    // -1, 0 or 1.
    static int compare(const AppVersion& a, const AppVersion& b);

    QStringList numbers_;
    QStringList prerelease_;
};
