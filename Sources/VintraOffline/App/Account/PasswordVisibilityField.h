#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The one-line password entry of the account forms: hidden or shown with the eye button beside it, white
// space removed from whatever is typed or pasted, the keyboard focus kept in the entry across a switch.
// The entry's objectName is the identifier, the eye's the identifier + ".visibility".
class PasswordVisibilityField final : public QWidget {
    Q_OBJECT
  public:
    // `titleKey`: the catalogue key of the label (the placeholder, and the tail of the eye's name).
    // `newPassword`: the entry takes a new password (a hint for password managers).
    PasswordVisibilityField(const QString& titleKey, const QString& identifier, bool newPassword,
                            QWidget* parent = nullptr);

    QString text() const;
    // From the owner: shown as given, with white space removed; emits nothing.
    void setText(const QString& text);
    bool revealed() const { return revealed_; }
    // Shows or hides the password, as the eye button does (keeping the focus as it does).
    void setRevealed(bool revealed);
    // Back to hidden, as a freshly shown field is: the forms do this when their mode changes.
    void resetVisibility();
    // Follows the interface language.
    void retext();
    void setTitleKey(const QString& titleKey);
    void setNewPassword(bool newPassword);
    void setTextAlignment(Qt::Alignment alignment);

    QLineEdit* entry() const { return entry_; }
    QToolButton* eye() const { return eye_; }

  signals:
    // The normalised text after each user edit.
    void edited(const QString& text);
    // Return or Enter in the entry.
    void submitted();

  private:
    void userEdited(const QString& text);
    void render();

    QString titleKey_;
    bool newPassword_;
    bool revealed_ = false;
    QLineEdit* entry_;
    QToolButton* eye_;
};
