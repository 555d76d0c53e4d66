// ctest-label: ui
// The note export sheet on real widgets inside the window: its cards and options, its keys, and the
// model's flow around it (one finish per presentation).
#include "App/Sheets/NoteExportChoiceButtons.h"
#include "App/Sheets/NoteExportSheet.h"
#include "App/RootView.h"
#include "App/Sheets/SheetPresenter.h"
#include "Model/AppModel.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/SymbolSet.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/NoteExporter.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "RootViewTestSupport.h"
#include "ShellTestSupport.h"

namespace {

struct ExportWindow : RootViewFixture {
    explicit ExportWindow(bool withSummary) {
        Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
        lecture.records = {recordWith(QStringLiteral("alpha")), recordWith(QStringLiteral("beta"))};
        if (withSummary) lecture.summary = LectureSummary{};
        Library library;
        library.lectures = {lecture};
        library.selectedID = lecture.id;
        showWith(library);
        harness.noteExport->chosenPath = harness.temporary.path() + QStringLiteral("/notes");
        // Counts the finishes: each one clears the snapshot.
        QObject::connect(model, &AppModel::noteExportSnapshotChanged, [this] {
            if (!model->noteExportSnapshot()) ++finishes;
        });
    }
    NoteExportSheet* open() {
        model->exportNotes();
        settle();
        return view->exportSheet();
    }
    static ExportFormatCard* card(NoteExportSheet* sheet, ClassroomExportFormat format) {
        return sheet->findChild<ExportFormatCard*>(QStringLiteral("export.format.") + rawValue(format));
    }
    static ExportContentOption* option(NoteExportSheet* sheet, const char* content) {
        return sheet->findChild<ExportContentOption*>(QStringLiteral("export.content.") + QLatin1String(content));
    }
    // Which card and option are selected, as the tests see them.
    static QString selection(NoteExportSheet* sheet) {
        QStringList selected;
        for (ExportFormatCard* c : sheet->formatCards()) {
            if (c->property("selected").toBool()) selected.append(c->objectName());
        }
        for (ExportContentOption* o : sheet->contentOptions()) {
            if (o->property("selected").toBool()) selected.append(o->objectName());
        }
        selected.append(sheet->summaryBox()->isChecked() ? QStringLiteral("summary") : QStringLiteral("no summary"));
        return selected.join(QStringLiteral(", "));
    }

    int finishes = 0;
};

TEST(NoteExportSheetView, EveryOpeningStartsAtDocxBilingualUnticked) {
    ExportWindow w(true);
    NoteExportSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 620);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(ExportWindow::selection(sheet), "export.format.docx, export.content.bilingual, no summary");
    // Every description is shown whole, however many lines it wraps to.
    for (ExportFormatCard* c : sheet->formatCards()) {
        auto* description = c->findChild<QLabel*>("export.format.description");
        ASSERT_NE(description, nullptr);
        EXPECT_GE(description->height(), description->heightForWidth(description->width())) << c->objectName().toStdString();
        EXPECT_GE(c->height(), 82);
    }

    // Identifiers, marks and selected state follow the choice.
    QStringList names;
    for (ExportFormatCard* c : sheet->formatCards()) names.append(c->objectName());
    EXPECT_EQ(names, QStringList({"export.format.docx", "export.format.pdf", "export.format.md", "export.format.txt"}));
    ExportFormatCard* pdf = ExportWindow::card(sheet, ClassroomExportFormat::pdf);
    EXPECT_EQ(pdf->mark()->property("symbol").toString(), "circle");
    QTest::mouseClick(pdf, Qt::LeftButton);
    EXPECT_EQ(pdf->mark()->property("symbol").toString(), "largecircle.fill.circle");
    EXPECT_EQ(ExportWindow::card(sheet, ClassroomExportFormat::docx)->mark()->property("symbol").toString(), "circle");
    QTest::mouseClick(ExportWindow::option(sheet, "translation"), Qt::LeftButton);
    sheet->summaryBox()->click();
    EXPECT_EQ(ExportWindow::selection(sheet), "export.format.pdf, export.content.translation, summary");
    EXPECT_EQ(sheet->options(),
              (ClassroomExportOptions{ClassroomExportFormat::pdf, NoteExportContent::translation, true}));
    for (ExportFormatCard* c : sheet->formatCards()) {
        EXPECT_TRUE(SymbolSet::knownNames().contains(c->mark()->property("symbol").toString()));
    }

    QTest::keyClick(sheet, Qt::Key_Escape);
    ExportWindow::settle();
    ASSERT_EQ(w.view->exportSheet(), nullptr);
    sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(ExportWindow::selection(sheet), "export.format.docx, export.content.bilingual, no summary");
}

TEST(NoteExportSheetView, ReturnExportsTheCurrentChoiceOnceAfterTheSheetHasGone) {
    ExportWindow w(false);
    NoteExportSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(ExportWindow::card(sheet, ClassroomExportFormat::md), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(w.model->showNoteExport());
    ExportWindow::settle();
    EXPECT_EQ(w.view->exportSheet(), nullptr);
    w.harness.waitFor([&] { return w.model->notice().has_value() || w.model->errorMessage().has_value(); });
    EXPECT_EQ(w.harness.noteExport->proposed, QStringList{QStringLiteral("Week 1.md")});
    EXPECT_EQ(w.finishes, 1);
    QFile written(*w.harness.noteExport->chosenPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const Lecture lecture = *w.model->selected();
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              NoteExporter::markdown(lecture, false, NoteExportContent::bilingual, false));

    // Further passes and other sheets do not finish it again.
    w.model->setShowSettings(true);
    ExportWindow::settle();
    w.model->setShowSettings(false);
    ExportWindow::settle();
    EXPECT_EQ(w.finishes, 1);
    EXPECT_EQ(w.harness.noteExport->proposed.size(), 1);
}

TEST(NoteExportSheetView, EscapeAndTheCloseButtonCancelAndSaveNothing) {
    ExportWindow w(true);
    NoteExportSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ExportWindow::settle();
    EXPECT_EQ(w.view->exportSheet(), nullptr);
    EXPECT_EQ(w.finishes, 1);

    sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QAbstractButton*>("note-export-close")->click();
    ExportWindow::settle();
    EXPECT_EQ(w.view->exportSheet(), nullptr);
    EXPECT_EQ(w.finishes, 2);

    sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>("note-export-cancel")->click();
    ExportWindow::settle();
    EXPECT_EQ(w.finishes, 3);
    EXPECT_TRUE(w.harness.noteExport->proposed.isEmpty());
    EXPECT_FALSE(w.model->noteExportSnapshot().has_value());
}

TEST(NoteExportSheetView, WithoutASummaryTheBoxIsDisabledAndTheExportLeavesItOut) {
    ExportWindow w(false);
    NoteExportSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->summaryBox()->isEnabled());
    auto* caption = sheet->findChild<QLabel*>("export.summary.caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->property("textKey").toString(), "ui.45573dce4227b7e5");
    sheet->summaryBox()->setChecked(true);
    EXPECT_FALSE(sheet->options().includeSummary);
}

TEST(NoteExportSheetView, TheSubtitlesHoverHelpIsTheLectureTitleOrTheFallback) {
    ExportWindow w(false);
    NoteExportSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    auto* tracker = sheet->subtitle()->findChild<QuickHelpTracker*>();
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->text(), QStringLiteral("Week 1"));
    EXPECT_EQ(sheet->subtitle()->accessibleDescription(), QStringLiteral("Week 1"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ExportWindow::settle();

    // No snapshot: the sheet still opens, with the fallback title.
    w.model->setShowNoteExport(true);
    ExportWindow::settle();
    sheet = w.view->exportSheet();
    ASSERT_NE(sheet, nullptr);
    tracker = sheet->subtitle()->findChild<QuickHelpTracker*>();
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->text(), L10n::t(QStringLiteral("ui.2f4b0431c8a9b643")));
}

}  // namespace
