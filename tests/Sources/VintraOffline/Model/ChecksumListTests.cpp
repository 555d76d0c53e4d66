// ctest-label: app-model
// The checksum list as `sha256sum` writes it, and the lines it refuses.
#include <gtest/gtest.h>

#include "Model/ChecksumList.h"

namespace {

const QByteArray kDigest = "81c59a94ac3db6af91d2db8bf62b1de5ae978ebb925cb8896a52d8c49038b5f0";

TEST(ChecksumList, ReadsEveryNameWithItsDigest) {
    const QByteArray text = "# the bundled models\n\n" + kDigest + "  tiny-ctc-en.gguf\n" +
                            kDigest.toUpper() + " *silero vad.gguf\r\n" + kDigest +
                            "  last-without-newline.tsv";
    const QHash<QString, QString> sums = parseChecksumList(text);
    EXPECT_EQ(sums.size(), 3);
    EXPECT_EQ(sums.value(QStringLiteral("tiny-ctc-en.gguf")), QString::fromLatin1(kDigest));
    EXPECT_EQ(sums.value(QStringLiteral("silero vad.gguf")), QString::fromLatin1(kDigest));
    EXPECT_EQ(sums.value(QStringLiteral("last-without-newline.tsv")), QString::fromLatin1(kDigest));
}

TEST(ChecksumList, AMalformedLineIsRefusedByItsNumber) {
    for (const QByteArray& line :
         {kDigest.left(63) + "  short.gguf", kDigest.left(63) + "g  not-hex.gguf",
          kDigest + " one-space.gguf", kDigest + "  ", kDigest, QByteArray("asr.gguf")}) {
        SCOPED_TRACE(line.toStdString());
        try {
            parseChecksumList(kDigest + "  fine.gguf\n" + line + "\n");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("line 2 ", 0), 0u) << error.what();
        }
    }
}

}  // namespace
