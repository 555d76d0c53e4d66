#pragma once
// The thread the service actors share: a QThread running its event loop, with one context object living
// on it that actor calls hop to.
#include <QObject>
#include <QThread>

class ServiceThread {
  public:
    explicit ServiceThread(const char* name) {
        thread_.setObjectName(QString::fromLatin1(name));
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_.start();
    }
    // Ends the event loop; work still queued for the thread is dropped.
    ~ServiceThread() {
        thread_.quit();
        thread_.wait();
    }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    QObject* context() const { return context_; }

  private:
    QThread thread_;
    QObject* context_ = nullptr;
};
