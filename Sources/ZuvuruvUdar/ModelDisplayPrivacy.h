#pragma once
// Redaction of the texts that the user reads and that diagnostics record.
//
// Four kinds of information never reach a message or a diagnostic record: which speech and language
// models are installed (family names, file names, model ids), file-system paths, service addresses, and
// credentials or private lecture content. Every operation is a pure function of its input (apart from the
// interface language of the two catalogue texts) and safe on any thread.
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <exception>

class ModelDisplayPrivacy {
  public:
    ModelDisplayPrivacy() = delete;

    // Placeholders written into texts.
    static const QString localPathPlaceholder;       // "[本机路径]"
    static const QString serviceAddressPlaceholder;  // "[服务地址]"
    static const QString componentFilePlaceholder;   // "[组件文件]"
    static const QString credentialPlaceholder;      // "[凭证已隐藏]"
    static const QString privateContentPlaceholder;  // "[私有诊断内容已隐藏]"

    // URLs, paths and model file names replaced by placeholders, model identifiers by a neutral label.
    static QString metadata(const QString& text);
    // The form the interface shows: credentials and every placeholder removed, the leftovers tidied;
    // "" for ""; a generic message when nothing is left of a non-empty text.
    static QString userFacing(const QString& text);
    // userFacing() of the error's own description (LocalizedError), else of what().
    static QString error(const std::exception& error);
    // error() of the failure it holds; "" for no failure or one that is not a std::exception.
    static QString error(const std::exception_ptr& failure);
    // The form diagnostics record: private content replaced as a whole, credentials replaced, then the
    // metadata form, cut to 2000 characters.
    static QString diagnostic(const QString& text);
    // True when any model-identifier pattern occurs in the text.
    static bool containsModelIdentifier(const QString& text);

    // The compiled model-identifier patterns, built once and shared read-only.
    static const QList<QRegularExpression>& identifiers();
};
