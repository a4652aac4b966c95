// The designer on a desktop: the command line, and files dropped on the window, both opening a
// design the way File Open does.
#include "Fakes.h"
#include "UiSupport.h"
#include "WindowFixture.h"
#include "cRenderBox.h"
#include "fRplx2Main.h"
#include "uCommandLine.h"
#include "uCoreBlock.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uRegistry.h"
#include "uRemembered.h"
#include "uXMLRectList.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how the designer takes files from outside: first the parsing of its arguments alone, then
// opening through Document->OpenGivenFiles and through drag and drop events sent to a real window.
// Designs are compared by the class names of their blocks in chain order, which this function
// lists. The DesktopOpen fixture records that list for the start-up design and for a sample file,
// so a test can tell whether Blocks was replaced or left alone. Window title, recent files and
// recorded message boxes complete the picture.
std::vector<std::string> ClassesOf(const TBlocks& Chain) {
    std::vector<std::string> Names;
    for (int i = 0; i < Chain.Count(); ++i)
        Names.push_back(Chain.Block(i)->ClassName());
    return Names;
}

// Each row is a full argument list with the program name first, which must not turn up among the
// files. After a bare -- an argument starting with a dash counts as a file, and an unknown option
// sets the error without losing the files beside it.
TEST(DesignerCommandLine, HelpVersionAndFiles) {
    struct Case {
        QStringList Args;
        bool Help, Version, Error;
        QStringList Files;
    };
    const std::vector<Case> Cases = {
        {{"rplx2"}, false, false, false, {}},
        {{"rplx2", "--help"}, true, false, false, {}},
        {{"rplx2", "-h"}, true, false, false, {}},
        {{"rplx2", "--help-all"}, true, false, false, {}},
        {{"rplx2", "--version"}, false, true, false, {}},
        {{"rplx2", "-v"}, false, true, false, {}},
        {{"rplx2", "-V"}, false, true, false, {}},
        {{"rplx2", "amp.rpx"}, false, false, false, {"amp.rpx"}},
        {{"rplx2", "a.rpx", "b b.rpx"}, false, false, false, {"a.rpx", "b b.rpx"}},
        {{"rplx2", "--", "-odd.rpx"}, false, false, false, {"-odd.rpx"}},
        {{"rplx2", "--bogus", "amp.rpx"}, false, false, true, {"amp.rpx"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Args.join(' ').toStdString());
        const TDesignerArgs A = ParseDesignerArgs(C.Args);
        EXPECT_EQ(A.Help, C.Help);
        EXPECT_EQ(A.Version, C.Version);
        // The table holds only whether there is an error; the wording is left open and printed on
        // failure.
        EXPECT_EQ(!A.Error.isEmpty(), C.Error) << A.Error.toStdString();
        EXPECT_EQ(A.Files, C.Files);
    }
    const TDesignerArgs A = ParseDesignerArgs({"rplx2", "--help"});
    EXPECT_TRUE(A.HelpText.contains("--version")) << A.HelpText.toStdString();
    EXPECT_TRUE(A.HelpText.contains("file")) << A.HelpText.toStdString();
    EXPECT_EQ(A.VersionText, QString("rplx2 ") + RPLX2_VERSION + "\n");
}

// A window started as the program starts it, on a fresh settings store and data folder, and a
// design file that differs from the start-up design.
class DesktopOpen : public TWindowFixture {
protected:
    // Taken when the fixture is built, before a test can change the folder. The current folder
    // belongs to the whole process, so TearDown puts it back for the tests that follow.
    QString SavedCurrent = QDir::currentPath();
    QString Design;
    std::vector<std::string> DesignClasses, StartClasses;

    void SetUp() override {
        TWindowFixture::SetUp();
        Start();
        StartClasses = ClassesOf(Blocks);

        Design = Home.path() + "/push pull.rpx";
        ASSERT_TRUE(QFile::copy(
            RPLX2_SOURCE_DIR "/data/examples/valve-fullwave-choke-input-pushpull.rpx", Design));
        // Loaded into a chain of its own, so the window's Blocks still holds the start-up design
        // when the test begins.
        TBlocks Reference;
        LoadDesignFile(Reference, Design.toStdString());
        DesignClasses = ClassesOf(Reference);
        // If both lists were equal, no test could tell an opened design from an untouched one.
        ASSERT_NE(DesignClasses, StartClasses);
    }
    void TearDown() override {
        QDir::setCurrent(SavedCurrent);
        TWindowFixture::TearDown();
    }
    // Only builds a path in the test's data folder; nothing is created there.
    QString File(const QString& Name) const { return Home.path() + "/" + Name; }
    // Holds only as long as the test has opened nothing, since it compares with the state right
    // after the start.
    void ExpectUnchanged() {
        EXPECT_EQ(ClassesOf(Blocks), StartClasses);
        EXPECT_EQ(Window->windowTitle(), "RPLX2  <new file>");
        EXPECT_TRUE(Options->RecentFiles().isEmpty());
    }

    // Drags Files over the schematic and drops them there, as a file manager would; the drop
    // reaches the window through the widgets under the pointer. Returns whether the window
    // took the drag.
    bool DragAndDrop(const QStringList& Files, const QString& Text = QString()) {
        // The drag events keep a pointer to the data and not a copy, so it has to outlive both of
        // them.
        QMimeData Data;
        QList<QUrl> Urls;
        for (const QString& F : Files)
            Urls << QUrl::fromLocalFile(F);
        // An unset list leaves a drag of plain text without any URLs, which is the case the window
        // has to turn down.
        if (!Urls.isEmpty()) Data.setUrls(Urls);
        if (!Text.isEmpty()) Data.setText(Text);
        QWidget* Target = Window->pnlTop;
        const QPoint At = Target->rect().center();
        QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &Enter);
        // A drop follows only an accepted drag, as on a real desktop, so false means that no drop
        // was sent.
        if (!Enter.isAccepted()) return false;
        QDropEvent Drop(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &Drop);
        EXPECT_TRUE(Drop.isAccepted());
        QApplication::processEvents();
        return true;
    }
};

TEST_F(DesktopOpen, ADesignNamedOnTheCommandLineOpensAsOpenDoes) {
    // Given relative to the folder the program was started in, kept as a full path.
    QDir::setCurrent(Home.path());
    const TDesignerArgs Args = ParseDesignerArgs({"rplx2", "push pull.rpx"});
    TBoxAnswerer Boxes;
    Window->Document->OpenGivenFiles(Args.Files, false);
    EXPECT_TRUE(Boxes.Seen.empty());
    EXPECT_EQ(ClassesOf(Blocks), DesignClasses);
    EXPECT_EQ(Window->Document->FileName, Design);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + Design + " ]");
    EXPECT_FALSE(Window->Document->Modified);
    EXPECT_EQ(Options->RecentFiles(), QStringList{Design});
}

TEST_F(DesktopOpen, AMissingFileOrAFolderIsReportedAndChangesNothing) {
    struct Case {
        QString Name, Reason;
    };
    // The folder's name ends in .rpx, so the name alone cannot be what refuses it.
    QDir().mkpath(File("folder.rpx"));
    for (const Case& C : {Case{File("missing.rpx"), ": the file does not exist"},
                          Case{File("folder.rpx"), ": it is a folder"}}) {
        SCOPED_TRACE(C.Name.toStdString());
        TBoxAnswerer Boxes;
        Window->Document->OpenGivenFiles({C.Name}, false);
        ASSERT_EQ(Boxes.Seen.size(), 1u);
        EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
        EXPECT_EQ(Boxes.Seen[0].Text, "Unable to open " + C.Name + C.Reason);
        EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Critical);
        ExpectUnchanged();
    }
}

TEST_F(DesktopOpen, SeveralFilesOpenTheFirstAndNameTheOthers) {
    TBoxAnswerer Boxes;
    // The second and third file do not exist, yet the one box is the warning: files that are not
    // opened are named without being looked for.
    Window->Document->OpenGivenFiles({Design, File("second.rpx"), File("third.rpx")}, false);
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Warning");
    EXPECT_EQ(Boxes.Seen[0].Text, "One design is open at a time. Opening " + Design +
                                      "; not opened: " + File("second.rpx") + ", " +
                                      File("third.rpx"));
    EXPECT_EQ(ClassesOf(Blocks), DesignClasses);
    EXPECT_EQ(Options->RecentFiles(), QStringList{Design});
}

TEST_F(DesktopOpen, ADroppedDesignOpensAfterTheSaveQuestion) {
    Window->Document->SetModified(true);
    {
        // Cancel keeps the unsaved design.
        TBoxAnswerer Boxes(QMessageBox::Cancel);
        // The drag is taken even though the answer is Cancel; the question comes only with the
        // drop. The design stays modified, so the next drop asks again.
        ASSERT_TRUE(DragAndDrop({Design}));
        ASSERT_EQ(Boxes.Seen.size(), 1u);
        EXPECT_EQ(Boxes.Seen[0].Caption, "Confirm");
        EXPECT_EQ(ClassesOf(Blocks), StartClasses);
        EXPECT_TRUE(Window->Document->Modified);
        EXPECT_TRUE(Options->RecentFiles().isEmpty());
    }
    TBoxAnswerer Boxes(QMessageBox::No);
    ASSERT_TRUE(DragAndDrop({Design}));
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Confirm");
    EXPECT_EQ(ClassesOf(Blocks), DesignClasses);
    EXPECT_EQ(Window->windowTitle(), "RPLX2  [" + Design + " ]");
    EXPECT_EQ(Options->RecentFiles(), QStringList{Design});
}

TEST_F(DesktopOpen, OtherDroppedFilesAreRefusedWithAMessage) {
    const QString Notes = File("notes.txt");
    {
        QFile F(Notes);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("\x06\x08RPLX2-00 is not enough: the name decides a drop");
    }
    TBoxAnswerer Boxes;
    // The window accepts the drag and refuses the file afterwards with a box, so DragAndDrop
    // returns true here.
    ASSERT_TRUE(DragAndDrop({Notes}));
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
    EXPECT_EQ(Boxes.Seen[0].Text, "Only design files (*.rpx) can be opened; not opened: " + Notes);
    ExpectUnchanged();

    // Among several dropped files the design opens and the others are named.
    Boxes.Seen.clear();
    // The design opens although it is second in the list, so the order counts only among design
    // files. Nothing is modified at this point, hence no save question beside the warning.
    ASSERT_TRUE(DragAndDrop({Notes, Design}));
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Text,
              "One design is open at a time. Opening " + Design + "; not opened: " + Notes);
    EXPECT_EQ(ClassesOf(Blocks), DesignClasses);

    // Text without a file, and any drag while a run holds the design, is not taken.
    EXPECT_FALSE(DragAndDrop({}, "some text"));
    // Setting the flag stands in for a run, without starting one. It is cleared again so that the
    // teardown meets an idle window.
    Window->Running = true;
    EXPECT_FALSE(DragAndDrop({Design}));
    Window->Running = false;
}

} // namespace
