#pragma once
// A point in time as seconds since the reference date 2001-01-01 00:00:00 UTC, a double.
//
// The stored files carry instants in exactly this form; keeping the double (rather than a QDateTime,
// which holds milliseconds) makes a decode and re-encode give the same value, and equality exact.
#include <QDateTime>

#include <compare>

struct Instant {
    double secondsSinceReferenceDate = 0;

    // Unix time of the reference date.
    static constexpr double referenceDateUnixSeconds = 978307200.0;

    static Instant now();
    static Instant fromDateTime(const QDateTime& dateTime);
    static Instant fromUnixSeconds(double unixSeconds) {
        return Instant{unixSeconds - referenceDateUnixSeconds};
    }

    double unixSeconds() const { return secondsSinceReferenceDate + referenceDateUnixSeconds; }
    // Rounded to whole milliseconds, in UTC; non-finite instants give an invalid QDateTime.
    QDateTime toDateTime() const;

    Instant addingSeconds(double seconds) const { return Instant{secondsSinceReferenceDate + seconds}; }

    friend bool operator==(const Instant&, const Instant&) = default;
    friend auto operator<=>(const Instant& a, const Instant& b) {
        return a.secondsSinceReferenceDate <=> b.secondsSinceReferenceDate;
    }
};
