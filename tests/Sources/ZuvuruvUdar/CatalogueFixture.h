#pragma once
// Catalogues load once per process, so a test file that needs texts of its own writes them into one
// folder that lives as long as the process and points the lookup there before the first lookup.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include "ZuvuruvUdar/L10n.h"

// Writes each (file name, bytes) pair into a fresh folder and makes it the catalogue folder.
inline void useCatalogueFixture(const std::vector<std::pair<QString, QByteArray>>& files) {
    auto* folder = new QTemporaryDir();  // kept for the whole process: the catalogues are read lazily
    for (const auto& [name, bytes] : files) {
        QFile file(folder->filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
    }
    EXPECT_TRUE(L10n::useCatalogueFolder(folder->path()));
}
