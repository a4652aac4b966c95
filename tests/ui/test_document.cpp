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
#include <memory>

namespace {

// One recorded call of Message. The fifth argument of the call is not kept, so a test can check
// the wording, icon and buttons but not that one.
struct TAsked {
    QString Caption, Text;
    TMsgIcon Icon;
    TMsgButtons Buttons;
};

// Answers from queues and records every call.
class TScriptedUser : public TDocumentUser {
public:
    std::vector<TAsked> Asked;
    // Used up from the front, one per question. Assigning a new list, as the tests do, also throws
    // away answers left over from an earlier step.
    std::deque<TModalResult> Answers;
    std::deque<QString> OpenNames, SaveNames;
    int Replaced = 0, Saved = 0, Named = 0, Marked = 0, Recent = 0;
    bool LastBuilt = false;

    TModalResult Message(const QString& Caption, const QString& Text, TMsgIcon Icon,
                         TMsgButtons Buttons, const QString&) override {
        Asked.push_back({Caption, Text, Icon, Buttons});
        // With nothing queued the reply is OK, so a test that only expects an error box has no
        // answer to prepare.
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
    // Takes the next scripted file name. An empty queue gives an empty string, the same result as
    // a cancelled dialog, so a test that forgets to queue a name sees a cancel and not a crash.
    static QString Next(std::deque<QString>& Queue) {
        if (Queue.empty()) return QString();
        QString S = Queue.front();
        Queue.pop_front();
        return S;
    }
};

// A document over the chain of TChainTest, with settings and files kept in a temporary folder.
// Options is a plain global pointer to Settings, so Settings has to live as long as the document
// does.
class DocumentTest : public TChainTest {
protected:
    QTemporaryDir Home;
    std::unique_ptr<TOptions> Settings;
    TScriptedUser User;
    std::unique_ptr<TDocument> Doc;

    void SetUp() override {
        TChainTest::SetUp();
        // Both redirections come before TOptions is made, so that the settings and the data
        // folders are found under Home and not in the account that runs the tests.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path() + "/config");
        qputenv("APPDATA", (Home.path() + "/appdata").toUtf8());
        Settings = std::make_unique<TOptions>();
        Options = Settings.get();
        Doc = std::make_unique<TDocument>(Blocks, User);
    }
    void TearDown() override {
        // Everything above ran without a single widget.
        EXPECT_TRUE(QApplication::allWidgets().isEmpty());
        // The document goes first, while Options still points to live settings, and the pointer is
        // cleared before the base class takes the chain down.
        Doc.reset();
        Options = nullptr;
        TChainTest::TearDown();
    }
    QString File(const QString& Name) const { return Home.path() + "/" + Name; }
    // A design file of the chain built from Letters; the chain is emptied again.
    QString DesignFile(const QString& Name, const std::string& Letters) {
        // This works in the shared chain and leaves it empty, so a test calls it before building
        // the chain it wants to keep.
        Build(Letters);
        SaveDesignFile(Blocks, File(Name).toStdString());
        Blocks.Clear();
        return File(Name);
    }
    // The class names in chain order, each followed by a space, so an expected string ends in a
    // space too. The letters SCRZ give "TBlockSourceFWS TBlockFilterC TBlockFilterRC TBlockLoadR
    // ".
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
    EXPECT_EQ(User.Named, 1);
    // SetModified ran twice, to true and back to false, and each change was reported once.
    EXPECT_EQ(User.Marked, 2);
}

TEST_F(DocumentTest, TheSaveQuestionDecidesWhetherTheCommandGoesOn) {
    const QString Saved = File("saved.rpx");
    struct {
        const char* Name;
        bool Modified;
        TModalResult Answer;
        QString SaveAs; // the Save as dialog's answer; empty is a cancel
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
        // Removed before each case, so that a file found afterwards was written by this case.
        QFile::remove(Saved);
        User.Asked.clear();
        // Assigned and not appended: the "nothing unsaved" case never uses its answer, which would
        // otherwise be given to the next case.
        User.Answers = {C.Answer};
        User.SaveNames = {C.SaveAs};
        // Without a name, the answer Yes has to go through the Save as dialog, where an empty
        // reply stops the command.
        Doc->SetFileName(QString());
        Doc->SetModified(C.Modified);
        EXPECT_EQ(Doc->CheckSave(), C.GoesOn);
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
    // A chain other than the one in the file, so the class names checked below can only come from
    // reading the file.
    Build("SCI");
    User.OpenNames = {Design};
    // With nothing unsaved, FileOpen goes straight to the file dialog, and Asked can be expected
    // to stay empty.
    Doc->SetModified(false);
    Doc->FileOpen();
    EXPECT_EQ(Classes(), "TBlockSourceFWS TBlockFilterC TBlockFilterRC TBlockLoadR ");
    EXPECT_EQ(Doc->FileName, Design);
    EXPECT_FALSE(Doc->Modified);
    EXPECT_EQ(User.Replaced, 1);
    EXPECT_TRUE(User.LastBuilt);
    EXPECT_EQ(Doc->RecentFiles().value(0), Design);
    EXPECT_EQ(User.Recent, 1);
    EXPECT_EQ(Doc->FileDialogFolder(), Home.path());
    EXPECT_TRUE(User.Asked.empty());
}

TEST_F(DocumentTest, AnUnreadableFileChangesNothingButTheRecentList) {
    Build("SCI");
    const std::string Before = Classes();
    const QString Bad = File("bad.rpx");
    QFile F(Bad);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("not a design");
    F.close();
    // A name different from the bad file's, so that the check below shows the failed open kept it.
    Doc->SetFileName(File("mine.rpx"));
    EXPECT_FALSE(Doc->OpenDesign(Bad));
    ASSERT_EQ(User.Asked.size(), 1u);
    EXPECT_TRUE(User.Asked[0].Text.startsWith("Unable to open " + Bad))
        << User.Asked[0].Text.toStdString();
    EXPECT_EQ(User.Asked[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(Classes(), Before);
    EXPECT_EQ(Doc->FileName, File("mine.rpx"));
    EXPECT_EQ(User.Replaced, 0);
    EXPECT_EQ(Doc->RecentFiles().value(0), Bad);

    // Loading the current name that turned unreadable leaves the design untitled.
    Doc->SetFileName(Bad);
    // LoadDesign reads the file the document is already named after, while OpenDesign is given a
    // name. Only a failure of the first costs the document its name.
    EXPECT_FALSE(Doc->LoadDesign());
    EXPECT_TRUE(Doc->FileName.isEmpty());
}

TEST_F(DocumentTest, AFailedSaveKeepsTheMarkAndTheOldName) {
    Build("SCI");
    Doc->SetModified(true);
    // The missing folder makes the write fail whatever rights the tests run with.
    User.SaveNames = {File("no such folder/x.rpx")};
    Doc->FileSaveAs();
    ASSERT_EQ(User.Asked.size(), 1u);
    EXPECT_TRUE(User.Asked[0].Text.startsWith("Unable to save "))
        << User.Asked[0].Text.toStdString();
    EXPECT_TRUE(Doc->Modified);
    EXPECT_TRUE(Doc->FileName.isEmpty());
    EXPECT_EQ(User.Saved, 0);

    User.SaveNames = {File("x.rpx")};
    Doc->FileSave(); // untitled: saving asks for a name
    EXPECT_EQ(Doc->FileName, File("x.rpx"));
    EXPECT_FALSE(Doc->Modified);
    EXPECT_EQ(User.Saved, 1);
}

TEST_F(DocumentTest, FilesHandedOverAreCheckedBeforeAnythingOpens) {
    const QString Design = DesignFile("given.rpx", "SCRZ");
    const QString Notes = File("notes.txt");
    const QString Missing = File("missing.rpx");
    struct {
        const char* Name;
        QStringList Given;
        bool Dropped;
        // The exact messages in order; an empty list means that the files must be handled without
        // a word.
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
        // Each case starts from SCI again, so a design opened by the case before cannot pass for
        // one opened now.
        Blocks.Clear();
        Build("SCI");
        User.Asked.clear();
        Doc->OpenGivenFiles(C.Given, C.Dropped);
        QStringList Texts;
        for (const TAsked& A : User.Asked)
            Texts << A.Text;
        EXPECT_EQ(Texts, C.Texts);
        EXPECT_EQ(Classes() == "TBlockSourceFWS TBlockFilterC TBlockFilterRC TBlockLoadR ",
                  C.Opens);
    }
}

TEST_F(DocumentTest, NothingReplacesTheDesignWhileARunHoldsIt) {
    const QString Design = DesignFile("held.rpx", "SCRZ");
    Build("SCI");
    const std::string Before = Classes();
    // Each way in is tried under the lock: the commands, the direct calls with a name, and the
    // recent list.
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

    Doc->Locked = false;
    // The same call works once the lock is off, which shows that the lock stopped it before and
    // not the file.
    Doc->OpenRecent(Design);
    EXPECT_EQ(Classes(), "TBlockSourceFWS TBlockFilterC TBlockFilterRC TBlockLoadR ");
}

TEST_F(DocumentTest, NewReadsTheDefaultDesignElseBuildsTheBuiltInOne) {
    // No default design file in the fresh data folder: the reader's message, then the
    // built-in circuit.
    std::error_code Ignored;
    // The overload with an error code does not throw when there is no such file.
    std::filesystem::remove(DefaultDesignFileName(), Ignored);
    Build("SCRZ");
    Doc->SetFileName(File("old.rpx"));
    Doc->FileNew();
    ASSERT_EQ(User.Asked.size(), 1u);
    EXPECT_TRUE(User.Asked[0].Text.startsWith("Unable to open "))
        << User.Asked[0].Text.toStdString();
    // The chain had four blocks before, so three blocks show that it was replaced although the
    // file could not be read.
    EXPECT_EQ(Blocks.Count(), 3);
    EXPECT_TRUE(Doc->FileName.isEmpty());
    EXPECT_FALSE(Doc->Modified);
    EXPECT_EQ(User.Replaced, 1);
    EXPECT_TRUE(User.LastBuilt);
    EXPECT_FALSE(Doc->Loading);
}

} // namespace
