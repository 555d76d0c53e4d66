// Finding and reading the interface catalogues, once per process.
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <array>
#include <mutex>
#include <optional>

#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/ExecutableDirectory.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

#ifndef VINTRA_BUILD_RESOURCES_DIR
#define VINTRA_BUILD_RESOURCES_DIR ""
#endif

namespace {

// A catalogue is a few hundred kilobytes at most; the bound only stops a runaway file.
constexpr qint64 maximumCatalogueBytes = 16 * 1024 * 1024;

struct CatalogueState {
    std::mutex lock;
    std::optional<QString> chosenFolder;  // set by useCatalogueFolder before loading
    bool loaded = false;
};

CatalogueState& state() {
    static CatalogueState* instance = new CatalogueState();
    return *instance;
}

QString defaultFolder() {
    const QString beside = executableDirectory() + QStringLiteral("/Resources/Localization");
    if (QFileInfo::exists(beside)) return beside;
    const QString built = QStringLiteral(VINTRA_BUILD_RESOURCES_DIR "/Localization");
    if (!QStringLiteral(VINTRA_BUILD_RESOURCES_DIR).isEmpty() && QFileInfo::exists(built)) return built;
    qWarning().noquote() << "interface catalogues not found in" << beside << "or" << built
                         << "- texts will show as their keys";
    return {};
}

L10n::Catalog readCatalogue(const QString& path) {
    L10n::Catalog catalog;
    try {
        const nlohmann::json document = parseJsonStrict(readFileBounded(path, maximumCatalogueBytes));
        if (!document.is_object()) return {};
        for (const auto& [key, text] : document.items()) {
            if (!text.is_string()) return {};  // one wrong value spoils the whole file, as documented
            catalog.insert(QString::fromStdString(key), QString::fromStdString(text.get<std::string>()));
        }
    } catch (const std::exception&) {
        return {};
    }
    return catalog;
}

QString folderForLoading() {
    CatalogueState& s = state();
    std::lock_guard guard(s.lock);
    s.loaded = true;
    if (!s.chosenFolder) s.chosenFolder = defaultFolder();
    return *s.chosenFolder;
}

}  // namespace

const QList<InterfaceLanguage>& L10n::supportedLanguages() {
    static const QList<InterfaceLanguage> languages = allInterfaceLanguages().sliced(1);
    return languages;
}

const QHash<QString, L10n::Catalog>& L10n::catalogs() {
    static const QHash<QString, Catalog> loaded = [] {
        const QString folder = folderForLoading();
        QHash<QString, Catalog> result;
        for (InterfaceLanguage language : supportedLanguages()) {
            const QString code = interfaceLanguageCode(language);
            result.insert(code, folder.isEmpty()
                                    ? Catalog()
                                    : readCatalogue(folder + u'/' + code + QStringLiteral(".json")));
        }
        return result;
    }();
    return loaded;
}

const L10n::Catalog& L10n::catalogOf(InterfaceLanguage language) {
    // Indexed by the enumeration, so a lookup costs no hashing of the language code.
    static const std::array<Catalog, 13> byLanguage = [] {
        std::array<Catalog, 13> table;
        for (InterfaceLanguage language : supportedLanguages()) {
            table[static_cast<size_t>(language)] = catalogs().value(interfaceLanguageCode(language));
        }
        return table;
    }();
    return byLanguage[static_cast<size_t>(language)];
}

bool L10n::useCatalogueFolder(const QString& folder) {
    CatalogueState& s = state();
    std::lock_guard guard(s.lock);
    if (s.loaded) return false;
    s.chosenFolder = folder;
    return true;
}

QString L10n::catalogueFolder() {
    CatalogueState& s = state();
    std::lock_guard guard(s.lock);
    if (!s.chosenFolder) s.chosenFolder = defaultFolder();
    return *s.chosenFolder;
}
