#pragma once

#include <QObject>

class QDBusVariant;

// Whether the desktop asks for reduced motion: the inverse of "enable-animations" in the
// org.gnome.desktop.interface namespace of the desktop settings portal. The portal is asked once, without
// waiting for the answer (until it comes, motion is not reduced), and its change signal is followed.
// Tests set the answer themselves, which also stops the portal from being asked.
class ReduceMotion final : public QObject {
    Q_OBJECT
  public:
    static ReduceMotion& shared();

    bool reduce() const { return reduce_; }
    // Fixes the answer (tests, or a platform without the portal).
    void setReduce(bool reduce);

  signals:
    void changed();

  private:
    ReduceMotion();
    void askPortal();
    void apply(bool enableAnimations);
    Q_SLOT void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

    bool reduce_ = false;
    bool fixed_ = false;
};
