// Checks what one run of the interface walk left: "result.json", the console line it printed, and that
// each of the 45 snapshots is a real, non-blank picture of the window it names.
//
//   ui-smoke-check <snapshot folder> <console log>
//
// Prints one line per fault and exits 1 when there is any; needs no display.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

const QStringList kFixedNames{
    "live", "live-draft", "subtitles", "subtitles-color-yellow", "subtitles-color-custom",
    "subtitles-large-transparent", "subtitles-small-restored", "library", "export-default", "library-playback",
    "search", "summary", "summary-progress", "important", "settings", "account-login", "account-register",
    "account-captcha", "account-reset", "account-code-sent", "account-change-password",
    "account-change-password-captcha", "diagnostics", "model-download", "model-private-progress", "updates",
    "empty", "long-classroom", "compact"};

const QStringList kLanguages{"zh-Hans", "en", "zh-Hant", "ja", "ko", "fr", "de", "es", "it", "pt", "ru", "ar"};

QStringList localeSettingsNames() {
    QStringList names;
    for (const QString& language : kLanguages) names << QStringLiteral("locale-settings-") + language;
    return names;
}

QStringList expectedNames() {
    return kFixedNames + localeSettingsNames() +
           QStringList{"locale-arabic-live", "locale-arabic-login", "locale-arabic-captcha", "locale-english-live"};
}

struct Checker {
    int faults = 0;

    void fault(const QString& subject, const QString& problem) {
        ++faults;
        std::fprintf(stdout, "ui-smoke-check: %s: %s\n", qPrintable(subject), qPrintable(problem));
    }
};

// The surface each snapshot must show, by its size.
struct SizeRule {
    std::optional<int> width;
    std::optional<int> height;
    bool atLeast = false;  // the main window may be larger than its smallest size
};

const QHash<QString, SizeRule>& sizeRules() {
    static const QHash<QString, SizeRule> rules = [] {
        QHash<QString, SizeRule> table;
        for (const QString& name : QStringList{"settings", "updates"} + localeSettingsNames())
            table.insert(name, {660, 660});
        for (const QString& name : QStringList{"account-login", "account-register", "account-code-sent", "account-reset",
                                    "model-download", "model-private-progress", "locale-arabic-login"})
            table.insert(name, {740, 700});
        for (const QString& name : QStringList{"account-captcha", "locale-arabic-captcha", "account-change-password-captcha"})
            table.insert(name, {360, std::nullopt});
        table.insert("account-change-password", {500, std::nullopt});
        table.insert("diagnostics", {550, std::nullopt});
        table.insert("export-default", {620, std::nullopt});
        for (const QString& name : QStringList{"live", "live-draft", "library", "library-playback", "search", "summary",
                                    "summary-progress", "important", "empty", "long-classroom",
                                    "locale-arabic-live", "locale-english-live"})
            table.insert(name, {1100, 780, true});
        table.insert("compact", {1100, 780});
        for (const QString& name : QStringList{"subtitles", "subtitles-color-yellow", "subtitles-color-custom",
                                    "subtitles-large-transparent", "subtitles-small-restored"})
            table.insert(name, {1000, std::nullopt});
        return table;
    }();
    return rules;
}

QString describe(const QSize& size) {
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

void checkSize(Checker& checker, const QString& name, const QImage& image) {
    const auto rule = sizeRules().constFind(name);
    if (rule == sizeRules().constEnd()) {
        checker.fault(name, "no size rule");
        return;
    }
    const auto fits = [&](std::optional<int> expected, int actual) {
        if (!expected) return true;
        return rule->atLeast ? actual >= *expected : actual == *expected;
    };
    if (!fits(rule->width, image.width()) || !fits(rule->height, image.height())) {
        checker.fault(name, QStringLiteral("%1 is the wrong size (%2%3 x %4)")
                                .arg(describe(image.size()), rule->atLeast ? "at least " : "",
                                     rule->width ? QString::number(*rule->width) : "any",
                                     rule->height ? QString::number(*rule->height) : "any"));
    }
}

// At least 16 colours, and at least 1% of the pixels away from the commonest one.
void checkNotBlank(Checker& checker, const QString& name, const QImage& decoded) {
    const QImage image = decoded.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) ++counts[line[x]];
    }
    qint64 commonest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) commonest = std::max(commonest, it.value());
    const qint64 pixels = qint64(image.width()) * image.height();
    if (counts.size() < 16) checker.fault(name, QStringLiteral("only %1 colours").arg(counts.size()));
    if (pixels == 0 || (pixels - commonest) * 100 < pixels)
        checker.fault(name, QStringLiteral("%1 of %2 pixels differ from the commonest colour")
                                .arg(pixels - commonest).arg(pixels));
}

void checkPairwiseDifferent(Checker& checker, const QMap<QString, QImage>& images, const QStringList& names) {
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (qsizetype j = i + 1; j < names.size(); ++j) {
            const QImage a = images.value(names[i]);
            const QImage b = images.value(names[j]);
            if (!a.isNull() && !b.isNull() && a == b) checker.fault(names[i], "the same picture as " + names[j]);
        }
    }
}

// The record count of the one "UI_SMOKE_" line, which must read as a complete run.
std::optional<qint64> consoleRecords(Checker& checker, const QString& logPath) {
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly)) {
        checker.fault(logPath, "cannot be read");
        return std::nullopt;
    }
    QStringList lines;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.startsWith("UI_SMOKE_")) lines << QString::fromUtf8(line);
    }
    if (lines.size() != 1) {
        checker.fault(logPath, QStringLiteral("%1 lines begin with UI_SMOKE_, not one").arg(lines.size()));
        return std::nullopt;
    }
    static const QRegularExpression complete(QStringLiteral("^UI_SMOKE_OK screenshots=45 records=([0-9]+)$"));
    const QRegularExpressionMatch match = complete.match(lines.front());
    if (!match.hasMatch()) {
        checker.fault(logPath, "the result line reads " + lines.front());
        return std::nullopt;
    }
    return match.captured(1).toLongLong();
}

void checkResult(Checker& checker, const QString& folder, std::optional<qint64> printedRecords) {
    QFile file(QDir(folder).filePath("result.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        checker.fault("result.json", "cannot be read");
        return;
    }
    const nlohmann::json result = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!result.is_object()) {
        checker.fault("result.json", "is not a JSON object");
        return;
    }
    const auto isTrue = [&](const char* key) { return result.contains(key) && result[key].is_boolean() && result[key].get<bool>(); };
    for (const char* key : {"success", "captchaAutoSend", "summaryAlerts"}) {
        if (!isTrue(key)) checker.fault("result.json", QStringLiteral("\"%1\" is not true").arg(key));
    }
    if (!result.contains("screenshots") || !result["screenshots"].is_number_integer() ||
        result["screenshots"].get<qint64>() != 45)
        checker.fault("result.json", "\"screenshots\" is not 45");
    if (!result.contains("records") || !result["records"].is_number_integer()) {
        checker.fault("result.json", "\"records\" is not a number");
        return;
    }
    const qint64 records = result["records"].get<qint64>();
    if (records < 1000) checker.fault("result.json", QStringLiteral("\"records\" is %1, below 1000").arg(records));
    if (printedRecords && *printedRecords != records)
        checker.fault("result.json", QStringLiteral("\"records\" is %1, the console line says %2")
                                         .arg(records).arg(*printedRecords));
}

void checkEntries(Checker& checker, const QString& folder) {
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected;
    for (const QString& name : expectedNames()) expected << name + ".png";
    expected << "result.json";
    for (const QString& entry : entries) {
        if (!expected.contains(entry)) checker.fault(entry, entry.endsWith(".tmp") ? "a temporary file left" : "not expected");
    }
    for (const QString& name : expected) {
        if (!entries.contains(name)) checker.fault(name, "missing");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui-smoke-check <snapshot folder> <console log>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    Checker checker;
    checkResult(checker, folder, consoleRecords(checker, QString::fromLocal8Bit(argv[2])));
    checkEntries(checker, folder);

    QMap<QString, QImage> images;
    for (const QString& name : expectedNames()) {
        const QString path = QDir(folder).filePath(name + ".png");
        if (!QFile::exists(path)) continue;  // reported as missing
        QImageReader reader(path, "png");
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            checker.fault(name, "does not decode: " + reader.errorString());
            continue;
        }
        checkSize(checker, name, image);
        checkNotBlank(checker, name, image);
        images.insert(name, image);
    }
    checkPairwiseDifferent(checker, images, localeSettingsNames());
    checkPairwiseDifferent(checker, images, {"subtitles", "subtitles-color-yellow", "subtitles-color-custom"});

    if (checker.faults > 0) {
        std::fprintf(stdout, "ui-smoke-check: %d faults in %s\n", checker.faults, qPrintable(folder));
        return 1;
    }
    std::fprintf(stdout, "ui-smoke-check: 45 snapshots in %s are whole, not blank and of the right windows\n",
                 qPrintable(folder));
    return 0;
}
