// The design as a document: its file name, the unsaved mark, New, Open, Save, Save as, the
// "save?" question and the recent files. No widget in here: everything it needs from the user
// goes through TDocumentUser, which the window implements and the tests fake.
#pragma once

#include "uInteraction.h"

#include <QString>
#include <QStringList>

class TBlocks;

class TDocumentUser {
public:
    virtual ~TDocumentUser() = default;
    virtual TModalResult Message(const QString& Caption, const QString& Text, TMsgIcon Icon,
                                 TMsgButtons Buttons, const QString& HelpKeyword) = 0;
    // The file dialogs; an empty name is a cancel.
    virtual QString AskOpenFileName() = 0;
    virtual QString AskSaveFileName() = 0;
    // A design was read or built in place of the one before; the edit history starts again.
    // Built is false when not even the built-in circuit could be made.
    virtual void DesignReplaced(bool Built) = 0;
    // The design was stored under its file name.
    virtual void DesignSaved() = 0;
    // The file name or the unsaved mark changed.
    virtual void NameChanged() = 0;
    virtual void ModifiedChanged() = 0;
    virtual void RecentFilesChanged() = 0;
};

class TDocument {
public:
    TDocument(TBlocks& Chain, TDocumentUser& User);

    QString FileName;
    bool Modified = false;
    // A design is being read or built; the chain's change reports are no edits meanwhile.
    bool Loading = false;
    // A run holds the chain: nothing replaces the design until it ends.
    bool Locked = false;
    // Where file dialogs start for an untitled design.
    QString InitialFolder;

    void SetFileName(const QString& Name);
    void SetModified(bool Flag);
    // The window caption for the name and the unsaved mark.
    QString Caption() const;
    // Where every file dialog starts: the current design's folder, else InitialFolder.
    QString FileDialogFolder() const;

    // Asks whether to save an unsaved design; false when the user cancels or the save did not
    // happen, and the command that asked must then stop.
    bool CheckSave();
    // Reads FileName into the chain. A file that cannot be read is reported and leaves the
    // design as it was, and the document untitled, so a save never writes over it.
    bool LoadDesign();
    // Reads a design file into the chain; on failure the reader's message is shown (unless
    // Quiet) and nothing changes. A design naming rectifiers the library lacks opens, with a
    // warning that names them (unless Quiet).
    bool ReadDesign(const QString& Path, bool Quiet = false);
    bool SaveDesign();
    bool SaveDesign(const QString& Path);
    // The built-in circuit; without a solid-state rectifier in the library the user is told
    // why the design area is empty, and false comes back.
    bool MakeDefaultCircuit();

    void FileNew();
    void FileOpen();
    void FileSave();
    void FileSaveAs();
    // The one way a design file becomes the current design (Open, recent files, the command
    // line, a drop). The caller asks CheckSave first where there may be unsaved work. On
    // failure the document keeps the design and the name it had.
    bool OpenDesign(const QString& Path);
    // Opens a design handed over from outside (the command line, a drop) as Open does: the
    // "save?" question, then the file. One design at a time: the others named are reported and
    // left alone. Dropped files must be design files (*.rpx).
    void OpenGivenFiles(const QStringList& Names, bool Dropped);
    // A recent file chosen from the menu.
    void OpenRecent(const QString& Name);
    QStringList RecentFiles() const;

private:
    TBlocks& Blocks;
    TDocumentUser& User;
    void ShowError(const QString& Text);
    // A file that opened or was saved goes first in the recent files.
    void AddRecentFile(const QString& Name);
    // Tells the user which rectifiers of the design just read the library lacks.
    void WarnOfMissingRectifiers();
};
