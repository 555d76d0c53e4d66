#include "Export/DocxWriter.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <QMap>
#include <QXmlStreamReader>

#include <map>
#include <optional>

namespace {

// Reads every part of a zip package held in memory.
std::optional<std::map<std::string, QByteArray>> unzip(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (archive == nullptr) {
        if (source) zip_source_free(source);
        return std::nullopt;
    }
    std::map<std::string, QByteArray> parts;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        if (file == nullptr || zip_fread(file, data.data(), stat.size) != zip_int64_t(stat.size))
            return std::nullopt;
        zip_fclose(file);
        parts[stat.name] = data;
    }
    zip_close(archive);
    return parts;
}

// Parses a part as XML; returns the error text, empty when it is well-formed.
QString xmlError(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

struct ParsedParagraph {
    QString text;
    bool bidi = false;
    bool bold = false;
    int halfPoints = 0;
    QStringList runDirections;  // "rtl" or "ltr" per run
};

QList<ParsedParagraph> paragraphsOf(const QByteArray& documentXml, QMap<QString, QString>* pageAttributes) {
    QList<ParsedParagraph> paragraphs;
    QXmlStreamReader reader(documentXml);
    bool runIsRtl = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == u"r" && !paragraphs.isEmpty()) {
            paragraphs.last().runDirections << (runIsRtl ? "rtl" : "ltr");
        }
        if (!reader.isStartElement()) continue;
        const auto name = reader.name();
        const auto attributes = reader.attributes();
        if (name == u"p") paragraphs.append(ParsedParagraph{});
        if (name == u"r") runIsRtl = false;
        if (name == u"bidi") paragraphs.last().bidi = true;
        if (name == u"b") paragraphs.last().bold = true;
        if (name == u"rtl") runIsRtl = true;
        if (name == u"sz") paragraphs.last().halfPoints = attributes.value("w:val").toInt();
        if (name == u"t") {
            paragraphs.last().text += reader.readElementText();
        }
        if (name == u"pgSz" || name == u"pgMar") {
            for (const auto& attribute : attributes) {
                pageAttributes->insert(name.toString() + "." + attribute.name().toString(),
                                       attribute.value().toString());
            }
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return paragraphs;
}

NoteDocument sampleDocument() {
    NoteDocument document;
    document.append(QStringLiteral("Week 3: <Signals> & \"Systems\""), 22, true);
    document.append(QStringLiteral("26 Dec 2026 · English → Arabic"), 11);
    document.append(QStringLiteral("00:12"), 12, true);
    document.append(QStringLiteral("مرحبا بكم في المحاضرة 3"), 11);
    document.append(QStringLiteral("混合 text مختلط"), 11);
    document.append(QString(), 11);
    return document;
}

TEST(DocxWriter, PackageHoldsRequiredPartsAsWellFormedXml) {
    const ExportBytes result = DocxWriter::write(sampleDocument());
    ASSERT_TRUE(result.ok()) << result.errorKey.toStdString();
    const auto parts = unzip(result.bytes);
    ASSERT_TRUE(parts.has_value()) << "not a readable zip archive";
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                             "word/_rels/document.xml.rels", "word/styles.xml"}) {
        ASSERT_TRUE(parts->count(name)) << name;
        EXPECT_EQ(xmlError(parts->at(name)), QString()) << name;
    }
    EXPECT_TRUE(parts->at("[Content_Types].xml").contains("wordprocessingml.document.main+xml"));
    EXPECT_TRUE(parts->at("_rels/.rels").contains("Target=\"word/document.xml\""));
}

TEST(DocxWriter, DocumentHasA4PagesMarginsAndTheParagraphsInOrder) {
    const auto parts = unzip(DocxWriter::write(sampleDocument()).bytes);
    ASSERT_TRUE(parts.has_value());
    QMap<QString, QString> page;
    const QList<ParsedParagraph> paragraphs = paragraphsOf(parts->at("word/document.xml"), &page);
    EXPECT_EQ(page.value("pgSz.w"), "11900");
    EXPECT_EQ(page.value("pgSz.h"), "16840");
    for (const char* side : {"pgMar.top", "pgMar.right", "pgMar.bottom", "pgMar.left"}) {
        EXPECT_EQ(page.value(side), "960") << side;
    }

    const NoteDocument document = sampleDocument();
    ASSERT_EQ(paragraphs.size(), document.paragraphs.size());
    for (int i = 0; i < paragraphs.size(); ++i) {
        EXPECT_EQ(paragraphs[i].text, document.paragraphs[i].text) << i;
        EXPECT_EQ(paragraphs[i].bold, document.paragraphs[i].bold) << i;
        EXPECT_EQ(paragraphs[i].halfPoints, int(document.paragraphs[i].pointSize * 2)) << i;
    }
    EXPECT_FALSE(paragraphs[0].bidi);
    EXPECT_TRUE(paragraphs[3].bidi) << "Arabic paragraph must be right to left";
    EXPECT_EQ(paragraphs[3].runDirections, QStringList{"rtl"});
    EXPECT_FALSE(paragraphs[4].bidi) << "the first strong character (Han) is left to right";
    EXPECT_EQ(paragraphs[4].runDirections, (QStringList{"ltr", "rtl"}));
}

TEST(DocxWriter, DropsCharactersXmlForbidsAndSplitsLineBreaksIntoParagraphs) {
    NoteDocument document;
    document.append(QStringLiteral("a\x01"
                                   "b\x0b"
                                   "c\uFFFE"
                                   "d") +
                        QChar(0xD800) + QStringLiteral("e"),
                    11);
    document.append(QStringLiteral("first line\nsecond\tline"), 11);
    const auto parts = unzip(DocxWriter::write(document).bytes);
    ASSERT_TRUE(parts.has_value());
    const QByteArray xml = parts->at("word/document.xml");
    ASSERT_EQ(xmlError(xml), QString());
    QMap<QString, QString> page;
    const QList<ParsedParagraph> paragraphs = paragraphsOf(xml, &page);
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_EQ(paragraphs[0].text, "abcde");
    EXPECT_EQ(paragraphs[1].text, "first line");
    EXPECT_EQ(paragraphs[2].text, "secondline") << "the tab is a w:tab element, not text";
    EXPECT_TRUE(xml.contains("<w:tab/>"));
}

TEST(DocxWriter, EscapesMarkupCharacters) {
    EXPECT_EQ(DocxWriter::escapeXmlText(QStringLiteral("<b>&\"x\"</b>")),
              QStringLiteral("&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;"));
    EXPECT_EQ(DocxWriter::escapeXmlText(QStringLiteral("\U0001F600 ok")), QStringLiteral("\U0001F600 ok"));
}

}  // namespace
