// ctest-label: core
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/ModelHardwareRequirements.h"

namespace {

// A fake sysfs root with a memory-block tree.
class FakeSys {
  public:
    FakeSys() { QDir(root()).mkpath(QStringLiteral("devices/system/memory")); }
    QString root() const { return dir_.path(); }

    void blockSize(const QByteArray& text) const { write(QStringLiteral("block_size_bytes"), text); }
    void block(int index, const QByteArray& online) const {
        const QString name = QStringLiteral("memory%1").arg(index);
        QDir(memory()).mkpath(name);
        write(name + QStringLiteral("/online"), online);
    }
    void write(const QString& relative, const QByteArray& bytes) const {
        QFile file(memory() + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

  private:
    QString memory() const { return root() + QStringLiteral("/devices/system/memory"); }
    QTemporaryDir dir_;
};

}  // namespace

TEST(ModelHardwareRequirementsTest, ValidateAtTheSixteenGibibyteBar) {
    EXPECT_NO_THROW(ModelHardwareRequirements::validate(17179869184ULL));
    EXPECT_THROW(ModelHardwareRequirements::validate(17179869183ULL), CommerceError);
    try {
        ModelHardwareRequirements::validate(0);
        FAIL();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::insufficientPhysicalMemory());
    }
}

TEST(ModelHardwareRequirementsTest, CountsOnlineBlocksOfTheHexadecimalBlockSize) {
    FakeSys sys;
    sys.blockSize("8000000\n");  // 128 MiB, hexadecimal without a prefix
    for (int i = 0; i < 128; ++i) sys.block(i, "1\n");
    sys.block(128, "0\n");  // offline blocks do not count
    sys.block(129, "0\n");
    sys.write(QStringLiteral("auto_online_blocks"), "online\n");
    QDir(sys.root() + QStringLiteral("/devices/system/memory")).mkpath(QStringLiteral("power"));
    EXPECT_EQ(ModelHardwareRequirements::memoryFromBlocks(sys.root()), 17179869184ULL);
    EXPECT_EQ(ModelHardwareRequirements::installedMemoryBytes(sys.root()), 17179869184ULL);
    EXPECT_NO_THROW(
        ModelHardwareRequirements::validate(ModelHardwareRequirements::installedMemoryBytes(sys.root())));
}

TEST(ModelHardwareRequirementsTest, FallsBackToSysconfWithoutAUsableTree) {
    const std::uint64_t sysconf = ModelHardwareRequirements::memoryFromSysconf();
    EXPECT_GT(sysconf, 0u);

    QTemporaryDir empty;
    EXPECT_EQ(ModelHardwareRequirements::memoryFromBlocks(empty.path()), std::nullopt);
    EXPECT_EQ(ModelHardwareRequirements::installedMemoryBytes(empty.path()), sysconf);

    FakeSys malformed;
    malformed.blockSize("not hex\n");
    malformed.block(0, "1\n");
    EXPECT_EQ(ModelHardwareRequirements::memoryFromBlocks(malformed.root()), std::nullopt);

    FakeSys allOffline;
    allOffline.blockSize("8000000\n");
    allOffline.block(0, "0\n");
    EXPECT_EQ(ModelHardwareRequirements::memoryFromBlocks(allOffline.root()), std::nullopt);

    FakeSys zero;
    zero.blockSize("0\n");
    zero.block(0, "1\n");
    EXPECT_EQ(ModelHardwareRequirements::memoryFromBlocks(zero.root()), std::nullopt);
}
