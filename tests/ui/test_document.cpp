// The document without a window: a scripted user answers its questions and file dialogs, and
// no widget is ever made.
#include "Chains.h"
#include "uDataFolders.h"
#include "uDesignFile.h"
#include "uDocument.h"
#include "uRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

// One recorded call of Message. The last argument of Message is dropped, so the tests cannot check
// it.
struct TAsked {
    QString Caption, Text;
    TMsgIcon Icon;
    TMsgButtons Buttons;
};

// Answers from queues and records every call.
class TScriptedUser : public TDocumentUser {
public:
    std::vector<TAsked> Asked;
    // Consumed front first. When it runs empty Message returns OK, so a test that expects a plain
    // notice need not script an answer.
    std::deque<TModalResult> Answers;
    // An empty queue yields an empty name, which stands for a cancelled dialog, just as a queued
    // empty string does.
    std::deque<QString> OpenNames, SaveNames;
    int Replaced = 0, Saved = 0, Named = 0, Marked = 0, Recent = 0;
    // The argument of the latest DesignReplaced call. It starts as false, so it says something
    // only once Replaced is above zero.
    bool LastBuilt = false;

    TModalResult Message(const QString& Caption, const QString& Text, TMsgIcon Icon,
                         TMsgButtons Buttons, const QString&) override {
        // The question is recorded before an answer is looked up, so it counts even when no answer
        // was scripted.
        Asked.push_back({Caption, Text, Icon, Buttons});
        if (Answers.empty()) return TModalResult::OK;
        const TModalResult R = Answers.front();
        Answers.pop_front();
        return R;
    }
    QString AskOpenFileName() override { return Next(OpenNames); }
    QString AskSaveFileName() override { return Next(SaveNames); }
    void DesignReplaced(bool Built) override {
        ++Replaced;
        LastBuilt = Built;
    }
    void DesignSaved() override { ++Saved; }
    void NameChanged() override { ++Named; }
    void ModifiedChanged() override { ++Marked; }
    void RecentFilesChanged() override { ++Recent; }

private:
    // Serves both file dialogs. Each call takes one name off the queue, so a name still queued
    // afterwards proves that the dialog was not asked for.
    static QString Next(std::deque<QString>& Queue) {
        if (Queue.empty()) return QString();
        QString S = Queue.front();
        Queue.pop_front();
        return S;
    }
};

class DocumentTest : public TChainTest {
protected:
    // Declared first and therefore destroyed last, so the folder outlives the options and the
    // document that use files in it.
    QTemporaryDir Home;
    std::unique_ptr<TOptions> Settings;
    TScriptedUser User;
    std::unique_ptr<TDocument> Doc;

    void SetUp() override {
        TChainTest::SetUp();
        // Qt applies a new settings path only to QSettings objects created later, so this has to
        // come before TOptions is made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path() + "/config");
        qputenv("APPDATA", (Home.path() + "/appdata").toUtf8());
        Settings = std::make_unique<TOptions>();
        // Options only borrows the object that Settings owns. TearDown clears the pointer before
        // the fixture's members are destroyed, so it is not left dangling.
        Options = Settings.get();
        Doc = std::make_unique<TDocument>(Blocks, User);
    }
    void TearDown() override {
        // Everything above ran without a single widget.
        EXPECT_TRUE(QApplication::allWidgets().isEmpty());
        // The document goes first, while the user, the options and the chain it was working with
        // still exist.
        Doc.reset();
        Options = nullptr;
        TChainTest::TearDown();
    }
    QString File(const QString& Name) const { return Home.path() + "/" + Name; }
    // A design file of the chain built from Letters; the chain is emptied again.
    QString DesignFile(const QString& Name, const std::string& Letters) {
        Build(Letters);
        SaveDesignFile(Blocks, File(Name).toStdString());
        // Emptying the chain means a test must make its design files before it builds the chain it
        // starts from.
        Blocks.Clear();
        return File(Name);
    }
    // The file exists and can be read, and only its content is wrong. That is a different failure
    // from a missing file. The QFile closes when it goes out of scope, so the text is on disk by
    // the time the caller uses the name.
    QString NotADesign(const QString& Name) const {
        QFile F(File(Name));
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("not a design");
        return File(Name);
    }
    // A design file whose source names a rectifier the library lacks.
    QString DesignNaming(const QString& Name, const std::string& Rectifier,
                         const QString& Path = QString()) {
        Build("SCRZ");
        // The cast relies on the letter S having put a source in block 0. The name is changed in
        // the finished chain, so Build never meets the unknown rectifier.
        static_cast<TBlockSource*>(Blocks.Block(0))->Rectifier->RectName = Rectifier;
        const QString Where = Path.isEmpty() ? File(Name) : Path;
        SaveDesignFile(Blocks, Where.toStdString());
        Blocks.Clear();
        return Where;
    }
    // Every class name is followed by a space, the last one too, so expected strings must also end
    // in a space.
    std::string Classes() const {
        std::string S;
        for (int i = 0; i < Blocks.Count(); ++i)
            S += Blocks.Block(i)->ClassName() + " ";
        return S;
    }
};

TEST_F(DocumentTest, CaptionShowsTheNameAndTheUnsavedMark) {
    EXPECT_EQ(Doc->Caption(), "RPLX2  <new file>");
    Doc->SetModified(true);
    EXPECT_EQ(Doc->Caption(), "RPLX2  <new file> *");
    Doc->SetFileName("/designs/amp.rpx");
    Doc->SetModified(false);
    EXPECT_EQ(Doc->Caption(), "RPLX2  [/designs/amp.rpx ]");
    // One SetFileName and two changes of the mark: each kind of change reaches its own callback
    // and does not set off the other.
    EXPECT_EQ(User.Named, 1);
    EXPECT_EQ(User.Marked, 2);
}

TEST_F(DocumentTest, TheSaveQuestionDecidesWhetherTheCommandGoesOn) {
    const QString Saved = File("saved.rpx");
    struct {
        const char* Name;
        bool Modified;
        TModalResult Answer;
        QString SaveAs; // the Save as dialog's answer; empty is a cancel
        // In order: what CheckSave returns, whether the question appears, and whether the file is
        // on disk afterwards.
        bool GoesOn, Asked, Written;
    } const Cases[] = {
        {"nothing unsaved", false, TModalResult::Yes, QString(), true, false, false},
        {"no: discard", true, TModalResult::No, QString(), true, true, false},
        {"cancel", true, TModalResult::Cancel, QString(), false, true, false},
        {"yes, saved", true, TModalResult::Yes, Saved, true, true, true},
        {"yes, save as cancelled", true, TModalResult::Yes, QString(), false, true, false},
    };
    Build("SCI");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Without this the file written by the "yes, saved" case would still exist in the next
        // case, where nothing may be written.
        QFile::remove(Saved);
        User.Asked.clear();
        User.Answers = {C.Answer};
        User.SaveNames = {C.SaveAs};
        // An untitled design makes a Yes go through the Save as dialog. The "yes, saved" case
        // leaves the document named saved.rpx, so without this reset the last case would have a
        // name already and its cancelled dialog would not be reached.
        Doc->SetFileName(QString());
        Doc->SetModified(C.Modified);
        EXPECT_EQ(Doc->CheckSave(), C.GoesOn);
        // An assertion that stops the test, because the checks below index Asked[0].
        ASSERT_EQ(User.Asked.size(), C.Asked ? 1u : 0u);
        if (C.Asked) {
            EXPECT_EQ(User.Asked[0].Text, "This file has not been saved, do you want to save it?");
            EXPECT_EQ(User.Asked[0].Buttons, TMsgButtons::YesNoCancelHelp);
        }
        EXPECT_EQ(QFile::exists(Saved), C.Written);
        if (C.Written) {
            EXPECT_EQ(Doc->FileName, Saved);
            EXPECT_FALSE(Doc->Modified);
        }
    }
}

TEST_F(DocumentTest, OpenReadsTheDesignNamesItAndRemembersIt) {
    const QString Design = DesignFile("rc.rpx", "SCRZ");
    // A chain different from the file's, so the class names below can only match if the file was
    // really read.
    Build("SCI");
    User.OpenNames = {Design};
    // With nothing unsaved FileOpen has no save question to ask, which the empty Asked list at the
    // end confirms.
    Doc->SetModified(false);
    Doc->FileOpen();
    EXPECT_EQ(Classes(), "TBlockSourceFWS TBlockFilterC TBlockFilterRC TBlockLoadR ");
    EXPECT_EQ(Doc->FileName, Design);
    EXPECT_FALSE(Doc->Modified);
    EXPECT_EQ(User.Replaced, 1);
    EXPECT_TRUE(User.LastBuilt);
    // QStringList::value returns an empty string for a missing index, so an empty list fails the
    // comparison instead of crashing.
    EXPECT_EQ(Doc->RecentFiles().value(0), Design);
    EXPECT_EQ(User.Recent, 1);
    EXPECT_EQ(Doc->FileDialogFolder(), Home.path());
    EXPECT_TRUE(User.Asked.empty());
}

TEST_F(DocumentTest, AnUnreadableFileChangesNothingAndIsNotRemembered) {
    const QString Good = DesignFile("good.rpx", "SCRZ");
    Build("SCI");
    const std::string Before = Classes();
    const QString Bad = NotADesign("bad.rpx");
    // Added through the options rather than the document, so the user's Recent counter stays at 0.
    // The list must later hold just this entry: the bad file is not added and the good one is not
    // lost.
    Options->AddRecentFile(Good);
    Doc->SetFileName(File("mine.rpx"));
    EXPECT_FALSE(Doc->OpenDesign(Bad));
    ASSERT_EQ(User.Asked.size(), 1u);
    EXPECT_TRUE(User.Asked[0].Text.startsWith("Unable to open " + Bad))
        << User.Asked[0].Text.toStdString();
    EXPECT_EQ(User.Asked[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(Classes(), Before);
    EXPECT_EQ(Doc->FileName, File("mine.rpx"));
    EXPECT_EQ(User.Replaced, 0);
    EXPECT_EQ(Doc->RecentFiles(), QStringList{Good});
    EXPECT_EQ(User.Recent, 0);

    // Loading the current name that turned unreadable leaves the design untitled.
    Doc->SetFileName(Bad);
    // LoadDesign reads the file under the current name. When that fails the name itself is given
    // up, whereas the failed OpenDesign above kept mine.rpx.
    EXPECT_FALSE(Doc->LoadDesign());
    EXPECT_TRUE(Doc->FileName.isEmpty());
}

// The recent files are the designs that opened or were saved, newest first; a file that
// failed to open, however it was asked for, and a save that failed add nothing.
TEST_F(DocumentTest, RecentFilesTakeOnlyDesignsThatOpenedOrWereSaved) {
    const QString A = DesignFile("a.rpx", "SCRZ");
    const QString Bad = NotADesign("bad.rpx");
    const QString Missing = File("missing.rpx");
    const QString Saved = File("saved.rpx");
    Build("SCI");
    // The steps run in order on one document, so Recent is the whole list accumulated so far.
    // After "save as" it is {Saved, A}; opening A again gives {A, Saved}, so a known file moves to
    // the front and is not listed twice.
    struct {
        const char* Name;
        std::function<void()> Step;
        QStringList Recent;
        bool Added; // the menu is told
    } const Steps[] = {
        {"open a design", [&] { Doc->OpenDesign(A); }, {A}, true},
        {"open an unreadable file", [&] { Doc->OpenDesign(Bad); }, {A}, false},
        {"open a file that is not there", [&] { Doc->OpenDesign(Missing); }, {A}, false},
        {"File Open of an unreadable file",
         [&] {
             User.OpenNames = {Bad};
             Doc->FileOpen();
         },
         {A},
         false},
        {"handed over, unreadable", [&] { Doc->OpenGivenFiles({Bad}, false); }, {A}, false},
        {"recent file gone bad", [&] { Doc->OpenRecent(Bad); }, {A}, false},
        {"save as",
         [&] {
             User.SaveNames = {Saved};
             Doc->FileSaveAs();
         },
         {Saved, A},
         true},
        {"save as that fails",
         [&] {
             // The folder does not exist, so the file cannot be created and the save fails.
             User.SaveNames = {File("no such folder/x.rpx")};
             Doc->FileSaveAs();
         },
         {Saved, A},
         false},
        {"open again", [&] { Doc->OpenDesign(A); }, {A, Saved}, true},
    };
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Name);
        // "save as that fails" and the other steps must not be held up by a save question, so each
        // starts with the mark cleared.
        Doc->SetModified(false);
        // The counter runs on through all the steps, so each step is judged by its difference.
        const int Before = User.Recent;
        S.Step();
        EXPECT_EQ(Doc->RecentFiles(), S.Recent);
        EXPECT_EQ(User.Recent - Before, S.Added ? 1 : 0);
    }
}

// A design naming a rectifier the library lacks opens, and the user is told once, as it opens,
// which rectifier is missing and what to do; however the design was opened.
TEST_F(DocumentTest, ADesignNamingAMissingRectifierIsReportedOnceAsItOpens) {
    const QString Foreign = DesignNaming("foreign.rpx", "1N9999");
    const QString Good = DesignFile("good.rpx", "SCRZ");
    const std::filesystem::path Default = DefaultDesignFileName();
    // The fresh data folder may not exist yet, and saving needs the folder. The call does no harm
    // when it is already there.
    std::filesystem::create_directories(Default.parent_path());
    // The default design gets the foreign rectifier too, so that FileNew can be one of the cases.
    DesignNaming("", "1N9999", QString::fromStdString(Default.string()));
    struct {
        const char* Name;
        std::function<void()> Open;
        bool Warned;
    } const Cases[] = {
        {"File Open",
         [&] {
             User.OpenNames = {Foreign};
             Doc->FileOpen();
         },
         true},
        {"recent file", [&] { Doc->OpenRecent(Foreign); }, true},
        {"handed over", [&] { Doc->OpenGivenFiles({Foreign}, false); }, true},
        {"New from the default design", [&] { Doc->FileNew(); }, true},
        {"read quietly", [&] { Doc->ReadDesign(Foreign, true); }, false},
        {"every rectifier present", [&] { Doc->OpenDesign(Good); }, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Blocks.Clear();
        // Three blocks, against four in the files, so the count tells whether the design was
        // replaced.
        Build("SCI");
        Doc->SetModified(false);
        User.Asked.clear();
        C.Open();
        // For FileNew the four also rule out the built-in circuit, which has three blocks.
        EXPECT_EQ(Blocks.Count(), 4); // the design opened
        EXPECT_EQ(User.Asked.size(), C.Warned ? 1u : 0u);
        // A wrong count has already been reported. Skipping here avoids reading a box that is not
        // there and lets the remaining cases run.
        if (!C.Warned || User.Asked.size() != 1) continue;
        const TAsked& Box = User.Asked[0];
        EXPECT_EQ(Box.Caption, "Warning");
        EXPECT_EQ(Box.Icon, TMsgIcon::Warning);
        EXPECT_EQ(Box.Buttons, TMsgButtons::OKHelp);
        EXPECT_TRUE(Box.Text.contains("\"1N9999\"")) << Box.Text.toStdString();
        EXPECT_TRUE(Box.Text.contains("(missing)")) << Box.Text.toStdString();
        EXPECT_TRUE(Box.Text.contains(".rect")) << Box.Text.toStdString();
        // Element 1 of the source is its rectifier. Its label carries the same "(missing)" mark as
        // the message, so the two can be matched in the schematic.
        EXPECT_EQ(Blocks.Block(0)->ElementAt(1)->LabelText(), "D1 (missing) 1N9999");
    }
}

TEST_F(DocumentTest, AFailedSaveKeepsTheMarkAndTheOldName) {
    Build("SCI");
    Doc->SetModified(true);
    User.SaveNames = {File("no such folder/x.rpx")};
    Doc->FileSaveAs();
    ASSERT_EQ(User.Asked.size(), 1u);
    EXPECT_TRUE(User.Asked[0].Text.startsWith("Unable to save "))
        << User.Asked[0].Text.toStdString();
    EXPECT_TRUE(Doc->Modified);
    // The document takes the chosen name only when the write succeeds, so after the failure it is
    // still untitled and the next FileSave asks again.
    EXPECT_TRUE(Doc->FileName.isEmpty());
    EXPECT_EQ(User.Saved, 0);

    User.SaveNames = {File("x.rpx")};
    Doc->FileSave(); // untitled: saving asks for a name
    EXPECT_EQ(Doc->FileName, File("x.rpx"));
    EXPECT_FALSE(Doc->Modified);
    // Two attempts, one success: DesignSaved is not called for the failed one.
    EXPECT_EQ(User.Saved, 1);
}

TEST_F(DocumentTest, FilesHandedOverAreCheckedBeforeAnythingOpens) {
    const QString Design = DesignFile("given.rpx", "SCRZ");
    // Neither this file nor missing.rpx is ever created. The dropped notes.txt is still refused
    // for its kind, not for being absent, so the extension is checked first.
    const QString Notes = File("notes.txt");
    const QString Missing = File("missing.rpx");
    struct {
        const char* Name;
        QStringList Given;
        bool Dropped;
        // The complete messages in order. Several files give one combined message, and an empty
        // list means the files open silently.
        QStringList Texts;
        bool Opens;
    } const Cases[] = {
        {"dropped non-design",
         {Notes},
         true,
         {"Only design files (*.rpx) can be opened; not opened: " + Notes},
         false},
        {"several",
         {Notes, Design},
         true,
         {"One design is open at a time. Opening " + Design + "; not opened: " + Notes},
         true},
        {"missing",
         {Missing},
         false,
         {"Unable to open " + Missing + ": the file does not exist"},
         false},
        {"a folder",
         {Home.path()},
         false,
         {"Unable to open " + QDir(Home.path()).absolutePath() + ": it is a folder"},
         false},
        {"one design", {Design}, false, {}, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Blocks.Clear();
        // Each case starts from a chain that is not the given design, so one case's success cannot
        // pass for the next one's.
        Build("SCI");
        User.Asked.clear();
        Doc->OpenGivenFiles(C.Given, C.Dropped);
        QStringList Texts;
        for (const TAsked& A : User.Asked)
            Texts << A.Text;
        EXPECT_EQ(Texts, C.Texts);
        // Compares two truth values: when Opens is false, it is enough that the chain is not the
        // one in given.rpx.
        EXPECT_EQ(Classes() == "TBlockSourceFWS TBlockFilterC TBlockFilterRC TBlockLoadR ",
                  C.Opens);
    }
}

TEST_F(DocumentTest, NothingReplacesTheDesignWhileARunHoldsIt) {
    const QString Design = DesignFile("held.rpx", "SCRZ");
    Build("SCI");
    const std::string Before = Classes();
    // Every way of replacing the design is tried below under the lock. Each must give up before
    // any question, message or file dialog appears.
    Doc->Locked = true;
    User.OpenNames = {Design};
    Doc->FileNew();
    Doc->FileOpen();
    EXPECT_FALSE(Doc->OpenDesign(Design));
    Doc->OpenGivenFiles({Design}, false);
    Doc->OpenRecent(Design);
    EXPECT_FALSE(Doc->ReadDesign(Design));
    EXPECT_EQ(Classes(), Before);
    EXPECT_EQ(User.Replaced, 0);
    EXPECT_TRUE(User.Asked.empty());
    EXPECT_EQ(User.OpenNames.size(), 1u); // the dialog was not even asked

    // The same call that did nothing above now opens the file, so the lock was what stopped it and
    // not the file.
    Doc->Locked = false;
    Doc->OpenRecent(Design);
    EXPECT_EQ(Classes(), "TBlockSourceFWS TBlockFilterC TBlockFilterRC TBlockLoadR ");
}

TEST_F(DocumentTest, NewReadsTheDefaultDesignElseBuildsTheBuiltInOne) {
    // No default design file in the fresh data folder: the reader's message, then the
    // built-in circuit.
    std::error_code Ignored;
    // The overload with an error code reports a failure instead of throwing, so a file that is not
    // there cannot end the test.
    std::filesystem::remove(DefaultDesignFileName(), Ignored);
    // Four blocks and a name, so the count of three and the empty name below show that the old
    // design is gone.
    Build("SCRZ");
    Doc->SetFileName(File("old.rpx"));
    Doc->FileNew();
    ASSERT_EQ(User.Asked.size(), 1u);
    EXPECT_TRUE(User.Asked[0].Text.startsWith("Unable to open "))
        << User.Asked[0].Text.toStdString();
    EXPECT_EQ(Blocks.Count(), 3);
    EXPECT_TRUE(Doc->FileName.isEmpty());
    EXPECT_FALSE(Doc->Modified);
    // The failed read does not count as a replacement; only the built-in circuit that follows it
    // is announced.
    EXPECT_EQ(User.Replaced, 1);
    EXPECT_TRUE(User.LastBuilt);
    // The loading flag must be down again even though the first read failed.
    EXPECT_FALSE(Doc->Loading);
}

} // namespace
