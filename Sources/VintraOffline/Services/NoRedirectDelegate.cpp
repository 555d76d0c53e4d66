#include "Services/NoRedirectDelegate.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

void NoRedirectDelegate::apply(QNetworkAccessManager& network) {
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network.setProxy(QNetworkProxy::NoProxy);
}

void NoRedirectDelegate::apply(QNetworkRequest& request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}
