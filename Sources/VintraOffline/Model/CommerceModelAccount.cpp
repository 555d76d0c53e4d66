// The service model's account operations: sign-in, the form modes, the slide challenge and the mailed
// code with its cool-down, registration and reset, the password change, sign-out and the invalidation
// of a session the service rejected.
#include "Model/CommerceModel.h"

#include "ZuvuruvUdar/L10n.h"

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

bool isNetworkFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        return error.isNetworkFailure();
    } catch (...) {
        return false;
    }
}

// The text the verification sheet shows for a refused answer, if the failure is one.
std::optional<QString> verificationText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        if (error.which() == CommerceError::Case::service && error.serviceCode() == 1225) return text("captcha.failed");
        if (error.which() == CommerceError::Case::service && error.serviceCode() == 1240) return text("captcha.expired");
        if (error.which() == CommerceError::Case::message && error.carriedText() == text("ui.efba5f90d469b8da"))
            return text("captcha.expired");
    } catch (...) {
    }
    return std::nullopt;
}

void checkCancel(const Cancel& cancel) {
    if (cancel) cancel->check();
}

}  // namespace

void CommerceModel::clearFormFeedback() {
    setAccountErrorAlert(std::nullopt);
    setError(std::nullopt);
    setMessage(std::nullopt);
}

template <typename Check>
bool CommerceModel::presentInvalidInput(AccountAlertScope scope, Check check) {
    try {
        check();
    } catch (const CommerceError& error) {
        presentAccountError(error.errorDescription(), scope);
        return true;
    }
    return false;
}

AccountPurpose CommerceModel::resolvedPurpose(std::optional<AccountPurpose> purpose) const {
    if (purpose) return *purpose;
    return accountMode_ == AccountFormMode::reset ? AccountPurpose::reset : AccountPurpose::register_;
}

void CommerceModel::login(const AccountInput& input, const QString& password) {
    if (busy_) return;
    clearFormFeedback();
    if (presentInvalidInput(AccountAlertScope::account, [&] { input.passwordFields(password, false); })) return;
    run(text("ui.9e27d3fb2bfb4146"), AccountAlertScope::account,
        [this, input, password](CommerceService& service, Cancel cancel) -> QCoro::Task<> {
            QPointer<CommerceModel> self = this;
            auto signingIn = service.login(input, password, cancel);
            const AccountIdentity identity = co_await signingIn;
            if (!self) co_return;
            apply(identity);
            setMessage(text("ui.645b934deb86c302"));
        });
}

void CommerceModel::changeAccountForm(AccountFormMode mode) {
    setAccountMode(mode);
    clearVerification();
    clearFormFeedback();
}

void CommerceModel::clearVerification() {
    if (slideChallenge_ && task_) task_->cancel();
    setSlideChallenge(std::nullopt);
    setVerificationError(std::nullopt);
    dismissAccountError(AccountAlertScope::verification);
    // Replies to the abandoned challenge are dropped; the cool-down stays. Not awaited.
    if (service_) {
        auto resetting = service_->accountAccess().reset();
        Q_UNUSED(resetting);
    }
}

void CommerceModel::beginVerification(const AccountInput& input, std::optional<AccountPurpose> purpose) {
    const AccountPurpose resolved = resolvedPurpose(purpose);
    const bool shown = slideChallenge_.has_value();
    if (busy_) return;
    clearFormFeedback();
    const AccountAlertScope scope = shown ? AccountAlertScope::verification
                                    : resolved == AccountPurpose::changePassword ? AccountAlertScope::changePassword
                                                                                 : AccountAlertScope::account;
    if (presentInvalidInput(scope, [&] { input.identity(); })) return;
    run(text("ui.f7cc8b7ad79cdc55"), scope,
        [this, input, resolved](CommerceService& service, Cancel cancel) -> QCoro::Task<> {
            QPointer<CommerceModel> self = this;
            setVerificationError(std::nullopt);
            auto beginning = service.accountAccess().begin(input, resolved, cancel);
            const SlideChallenge challenge = co_await beginning;
            if (!self) co_return;
            checkCancel(cancel);
            setSlideChallenge(challenge);
        });
}

void CommerceModel::sendVerification(const AccountInput& input, double offset, std::optional<AccountPurpose> purpose) {
    if (busy_ || !slideChallenge_) return;
    const AccountPurpose resolved = resolvedPurpose(purpose);
    if (!enabled_) {
        setSlideChallenge(std::nullopt);
        setMessage(text("ui.d9e171b231b4cf8b"));
        return;
    }
    clearFormFeedback();
    if (presentInvalidInput(AccountAlertScope::verification, [&] { input.identity(); })) return;
    run(text("ui.6c6594023f605351"), AccountAlertScope::verification,
        [this, input, offset, resolved](CommerceService& service, Cancel cancel) -> QCoro::Task<> {
            QPointer<CommerceModel> self = this;
            setVerificationError(std::nullopt);
            std::exception_ptr failure;
            try {
                auto sending = service.accountAccess().send(input, resolved, offset, cancel);
                co_await sending;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) co_return;
            checkCancel(cancel);
            const QDateTime returned = wallNow();
            auto asking = service.accountAccess().secondsUntilNextCode();
            const int wait = co_await asking;
            if (!self) co_return;
            setCodeAvailableAt(returned.addSecs(wait));
            if (!failure) {
                setVerificationError(std::nullopt);
                setSlideChallenge(std::nullopt);
                setMessage(text("ui.bcc5b28685b5496d"));
                co_return;
            }
            if (isNetworkFailure(failure)) std::rethrow_exception(failure);
            if (const std::optional<QString> shownText = verificationText(failure)) setVerificationError(shownText);
            std::optional<SlideChallenge> fresh;
            try {
                auto beginning = service.accountAccess().begin(input, resolved, cancel);
                fresh = co_await beginning;
            } catch (...) {
                // The shown challenge stays.
            }
            if (!self) co_return;
            if (fresh) {
                checkCancel(cancel);
                if (!slideChallenge_) throw OperationCancelled();  // the sheet was closed meanwhile
                setSlideChallenge(fresh);
            }
            checkCancel(cancel);
            if (verificationError_) co_return;  // shown inside the sheet, not as an alert
            std::rethrow_exception(failure);
        });
}

void CommerceModel::submitAccount(const AccountInput& input, const QString& password, const QString& code,
                                  const std::optional<QString>& confirmation) {
    const bool reset = accountMode_ == AccountFormMode::reset;
    if (busy_) return;
    clearFormFeedback();
    QString checkedPassword;
    QString checkedCode;
    const bool invalid = presentInvalidInput(AccountAlertScope::account, [&] {
        input.identity();
        checkedPassword = AccountInput::checkedPassword(
            password, reset ? QStringLiteral("auth.newPasswordRequired") : QStringLiteral("auth.passwordRequired"));
        if (reset) {
            const QString confirmed = AccountInput::checkedPassword(confirmation.value_or(QString()),
                                                                    QStringLiteral("auth.confirmPasswordRequired"));
            if (confirmed != checkedPassword) throw CommerceError::message(text("ui.9daceebc80d04e8c"));
        }
        checkedCode = AccountInput::verificationCode(code);
    });
    if (invalid) return;
    run(text(reset ? "ui.a178c22f43e38acd" : "ui.0e4866db8c9daac9"), AccountAlertScope::account,
        [this, input, reset, checkedPassword, checkedCode](CommerceService& service, Cancel cancel) -> QCoro::Task<> {
            QPointer<CommerceModel> self = this;
            auto submitting = service.accountAccess().submit(
                input, reset ? AccountPurpose::reset : AccountPurpose::register_, checkedPassword, checkedCode, cancel);
            co_await submitting;
            if (!self) co_return;
            setSlideChallenge(std::nullopt);
            setAccountMode(AccountFormMode::login);
            setMessage(text(reset ? "ui.869f5bad7e0e2dee" : "ui.235a6362fd33e80c"));
        });
}

void CommerceModel::openChangePassword() {
    if (busy_ || !account_) return;
    setPasswordChangeSucceeded(false);
    clearFormFeedback();
    setShowChangePassword(true);
}

void CommerceModel::changePassword(const QString& oldPassword, const QString& newPassword, const QString& confirmation,
                                   const QString& code) {
    if (busy_ || passwordChangeSucceeded_) return;
    const QString userName = account_ ? account_->userName : QString();
    clearFormFeedback();
    const bool invalid = presentInvalidInput(AccountAlertScope::changePassword, [&] {
        AccountInput{userName}.passwordChangeFields(oldPassword, newPassword, confirmation);
        AccountInput::verificationCode(code);
    });
    if (invalid) return;
    run(text("ui.5b1908435334eb35"), AccountAlertScope::changePassword,
        [this, oldPassword, newPassword, confirmation, code](CommerceService& service, Cancel cancel) -> QCoro::Task<> {
            QPointer<CommerceModel> self = this;
            auto changing = service.changePassword(oldPassword, newPassword, confirmation, code, cancel);
            co_await changing;
            if (self) setPasswordChangeSucceeded(true);
        });
}

void CommerceModel::confirmPasswordChange() {
    if (!passwordChangeSucceeded_ || busy_) return;
    setShowChangePassword(false);
    setPasswordChangeSucceeded(false);
    setAccountMode(AccountFormMode::login);
    logout();
}

void CommerceModel::logout() {
    if (busy_) return;
    run(text("ui.f9b806f2c03e8747"), std::nullopt, [this](CommerceService& service, Cancel) -> QCoro::Task<> {
        QPointer<CommerceModel> self = this;
        setModelsReady(false);
        if (installer_) {
            auto cleaning = installer_->cleanupRuntime();
            co_await cleaning;
            if (!self) co_return;
        }
        apply(std::nullopt);
        setDiagnosticReceipt(std::nullopt);
        auto signingOut = service.logout();
        co_await signingOut;
        if (self) setMessage(text("ui.b71a775ae044e6ae"));
    });
}

QCoro::Task<> CommerceModel::invalidateSession() {
    QPointer<CommerceModel> self = this;
    apply(std::nullopt);
    setDiagnosticReceipt(std::nullopt);
    setModelsReady(false);
    if (installer_) {
        auto cleaning = installer_->cleanupRuntime();
        co_await cleaning;
        if (!self) co_return;
    }
    if (service_) {
        try {
            auto signingOut = service_->logout();
            co_await signingOut;
        } catch (...) {
            // The runner reports the failure that caused this.
        }
    }
}
