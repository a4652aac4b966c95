#include "uDocument.h"

#include "uCoreBlocks.h"
#include "uCoreElement.h"
#include "uDataFolders.h"
#include "uDesignFile.h"
#include "uRegistry.h"
#include "uXMLRectList.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace {
const QString IndexKeyword = "rplx2help/index.html";

QString Path(const std::filesystem::path& P) {
    return QString::fromStdString(P.string());
}

bool IsDesignFileName(const QString& Name) {
    return Name.endsWith(".rpx", Qt::CaseInsensitive);
}
} // namespace

TDocument::TDocument(TBlocks& Chain, TDocumentUser& TheUser) : Blocks(Chain), User(TheUser) {}

void TDocument::ShowError(const QString& Text) {
    User.Message("Error", Text, TMsgIcon::Error, TMsgButtons::OK, QString());
}

void TDocument::SetFileName(const QString& Name) {
    FileName = Name;
    User.NameChanged();
}

void TDocument::SetModified(bool Flag) {
    Modified = Flag;
    User.ModifiedChanged();
}

QString TDocument::Caption() const {
    QString Text = FileName.isEmpty() ? QString("RPLX2  <new file>") : "RPLX2  [" + FileName + " ]";
    if (Modified) Text += " *";
    return Text;
}

QString TDocument::FileDialogFolder() const {
    // Files of a design belong beside it; an untitled design starts in the examples folder.
    if (!FileName.isEmpty()) {
        const QFileInfo Info(FileName);
        if (Info.absoluteDir().exists()) return Info.absolutePath();
    }
    return InitialFolder;
}

bool TDocument::CheckSave() {
    if (!Modified) return true;
    switch (User.Message("Confirm", "This file has not been saved, do you want to save it?",
                         TMsgIcon::Confirmation, TMsgButtons::YesNoCancelHelp, IndexKeyword)) {
    case TModalResult::Yes:
        FileSave();
        // A save that failed or was cancelled keeps the command from discarding the work.
        return !Modified;
    case TModalResult::Cancel:
        return false;
    default:
        return true;
    }
}

bool TDocument::ReadDesign(const QString& Name, bool Quiet) {
    if (Locked) return false;
    Loading = true;
    try {
        LoadDesignFile(Blocks, Name.toStdString());
    } catch (const std::exception& E) {
        // The reader changes the chain only after the whole file was read, so the design
        // stays as it was.
        Loading = false;
        Blocks.Loading = false;
        QString Text = QString::fromStdString(E.what());
        if (!Text.startsWith("Unable to open ")) Text = "Unable to open " + Name + ": " + Text;
        if (!Quiet) User.Message("Error", Text, TMsgIcon::Error, TMsgButtons::OKHelp, IndexKeyword);
        return false;
    }
    Loading = false;
    User.DesignReplaced(true);
    if (!Quiet) WarnOfMissingRectifiers();
    return true;
}

void TDocument::WarnOfMissingRectifiers() {
    // Said once as the design opens; the label's mark and the refused run say it again later.
    QStringList Names;
    for (int i = 0; i < Blocks.Count(); ++i)
        for (const auto& E : Blocks.Block(i)->Elements)
            if (E->Kind == TElementKind::ekRectifier && !E->RectEntry &&
                !Names.contains(QString::fromStdString(E->RectName)))
                Names << QString::fromStdString(E->RectName);
    if (Names.isEmpty()) return;
    QStringList Texts;
    for (const QString& Name : Names)
        Texts << QString::fromStdString(MissingRectifierText(Name.toStdString()));
    Texts << "Until then the design shows the rectifier marked \"(missing)\" and cannot be "
             "simulated.";
    User.Message("Warning", Texts.join("\n\n"), TMsgIcon::Warning, TMsgButtons::OKHelp,
                 "rplx2help/adding_rectifiers.html");
}

bool TDocument::LoadDesign() {
    if (ReadDesign(FileName)) return true;
    // Whatever the window shows now is not that file's content.
    SetFileName(QString());
    return false;
}

bool TDocument::SaveDesign() {
    return SaveDesign(FileName);
}

bool TDocument::SaveDesign(const QString& Name) {
    try {
        SaveDesignFile(Blocks, Name.toStdString());
    } catch (const std::exception& E) {
        // The old file is intact and the design stays marked as unsaved.
        ShowError(QString::fromStdString(E.what()));
        return false;
    }
    User.DesignSaved();
    SetModified(false);
    return true;
}

bool TDocument::MakeDefaultCircuit() {
    try {
        Blocks.MakeDefault();
        return true;
    } catch (const std::exception& E) {
        Blocks.Loading = false;
        Blocks.Clear();
        ShowError(QString::fromStdString(E.what()));
        return false;
    }
}

void TDocument::FileNew() {
    if (Locked || !CheckSave()) return;
    // An unreadable default design is reported; the new design is then the built-in one.
    if (!ReadDesign(Path(DefaultDesignFileName()))) {
        // Building the built-in circuit is no edit either.
        Loading = true;
        const bool Built = MakeDefaultCircuit();
        Loading = false;
        User.DesignReplaced(Built);
    }
    SetFileName(QString());
    SetModified(false);
}

void TDocument::FileOpen() {
    if (Locked || !CheckSave()) return;
    const QString Name = User.AskOpenFileName();
    if (Name.isEmpty()) return;
    OpenDesign(Name);
}

bool TDocument::OpenDesign(const QString& Name) {
    if (Locked) return false;
    if (!ReadDesign(Name)) return false;
    SetFileName(Name);
    SetModified(false);
    // Only a design that opened is worth offering again.
    AddRecentFile(Name);
    return true;
}

void TDocument::AddRecentFile(const QString& Name) {
    if (Options) Options->AddRecentFile(Name);
    User.RecentFilesChanged();
}

void TDocument::OpenRecent(const QString& Name) {
    if (Locked || !CheckSave()) return;
    OpenDesign(Name);
}

QStringList TDocument::RecentFiles() const {
    return Options ? Options->RecentFiles() : QStringList();
}

void TDocument::OpenGivenFiles(const QStringList& Names, bool Dropped) {
    // As with File Open, nothing replaces the design while a run holds it.
    if (Locked) return;
    try {
        QStringList Candidates;
        for (const QString& Name : Names)
            if (!Dropped || IsDesignFileName(Name)) Candidates << Name;
        if (Candidates.isEmpty()) {
            if (!Names.isEmpty())
                User.Message("Error",
                             "Only design files (*.rpx) can be opened; not opened: " +
                                 Names.join(", "),
                             TMsgIcon::Error, TMsgButtons::OK, QString());
            return;
        }
        // The recent list and the caption keep full paths, whatever folder the name was given in.
        const QFileInfo File(Candidates.first());
        const QString Name = File.absoluteFilePath();
        QStringList Others = Names;
        Others.removeOne(Candidates.first());
        if (!Others.isEmpty())
            User.Message("Warning",
                         "One design is open at a time. Opening " + Name +
                             "; not opened: " + Others.join(", "),
                         TMsgIcon::Warning, TMsgButtons::OK, QString());
        if (!File.exists() || File.isDir()) {
            User.Message("Error",
                         "Unable to open " + Name +
                             (File.isDir() ? ": it is a folder" : ": the file does not exist"),
                         TMsgIcon::Error, TMsgButtons::OKHelp, IndexKeyword);
            return;
        }
        if (!CheckSave()) return;
        OpenDesign(Name);
    } catch (const std::exception& E) {
        ShowError(QString::fromStdString(E.what()));
    }
}

void TDocument::FileSave() {
    if (FileName.isEmpty())
        FileSaveAs();
    else
        SaveDesign();
}

void TDocument::FileSaveAs() {
    const QString Name = User.AskSaveFileName();
    if (Name.isEmpty()) return;
    // The design takes the new name only once it is stored under it.
    if (!SaveDesign(Name)) return;
    SetFileName(Name);
    AddRecentFile(Name);
}
