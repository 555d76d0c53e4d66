#pragma once
// The no-redirect policy of every client that talks to a fixed peer (the local engines, the maker's
// service): a redirection is never followed, so the 3xx reply itself is delivered as the reply and the
// caller treats it like any other non-2xx status. No proxy is used either: traffic goes where it was sent.
class QNetworkAccessManager;
class QNetworkRequest;

struct NoRedirectDelegate {
    static void apply(QNetworkAccessManager& network);
    // For requests made on a manager whose policy the caller does not own.
    static void apply(QNetworkRequest& request);
};
