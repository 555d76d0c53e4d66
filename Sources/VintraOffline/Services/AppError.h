#pragma once
// The general error of the application's own logic and of its local engine clients. It carries the
// finished, user-facing message of the failure (normally an interface text rendered where the error is
// raised); its description is that message redacted and re-rendered in the current interface language,
// computed afresh at every read, so an error raised in one language reads in the language shown now.
// Failures of the web-service layer use CommerceError instead.
#include <QString>

#include <utility>

#include "ZuvuruvUdar/LocalizedError.h"

class AppError : public LocalizedError {
  public:
    explicit AppError(QString text) : text_(std::move(text)) {}
    static AppError message(const QString& text) { return AppError(text); }

    // The carried message, unredacted.
    const QString& text() const { return text_; }
    // L10n::display(ModelDisplayPrivacy::userFacing(text())).
    QString errorDescription() const override;
    const char* what() const noexcept override { return "AppError.message"; }

  private:
    QString text_;
};
