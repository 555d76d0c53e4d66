#pragma once
// How requests to the maker's service and its download hosts travel: the TLS settings every request
// carries (the system's trust store in the application; only a test CA in tests), and the scale of their
// time limits (1 in the application; tests shorten them). Certificate verification is never relaxed.
#include <QSslConfiguration>

struct TransportConfig {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    double timeScale = 1.0;
};
