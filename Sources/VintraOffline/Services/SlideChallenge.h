#pragma once
// One slide challenge as the verification sheet shows it: the background with its gap, the piece, and
// the piece's vertical position from the service.
#include <QByteArray>
#include <QUuid>

struct SlideChallenge {
    QUuid id;               // made for each challenge (not the service's session identifier)
    QByteArray background;  // encoded PNG, JPEG or WebP, as received
    QByteArray piece;
    double y = 0;           // 0 to 1000

    bool operator==(const SlideChallenge&) const = default;
};
