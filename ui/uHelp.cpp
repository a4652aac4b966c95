#include "uHelp.h"

#include "uDataFolders.h"

#include <QDesktopServices>
#include <QDir>
#include <QWidget>

namespace {
const QString Prefix = "rplx2help/";
const char* const KeywordProperty = "rplx2HelpKeyword";
} // namespace

std::function<void(const QUrl&)> HelpOpener = [](const QUrl& Url) {
    QDesktopServices::openUrl(Url);
};

QString HelpFolder;

QUrl HelpUrl(const QString& Keyword) {
    if (!Keyword.startsWith(Prefix)) return {};
    const QString Page = Keyword.mid(Prefix.size());
    // A page name is a plain file name; anything that could leave the help folder is refused.
    if (Page.isEmpty() || Page.contains('/') || Page.contains('\\') || Page.contains(".."))
        return {};
    const QString Folder = HelpFolder.isEmpty()
                               ? QString::fromStdString(ProgramHelpFolder().string())
                               : HelpFolder;
    return QUrl::fromLocalFile(QDir(Folder).absoluteFilePath(Page));
}

void ShowHelp(const QString& Keyword) {
    const QUrl Url = HelpUrl(Keyword);
    if (Url.isValid() && HelpOpener) HelpOpener(Url);
}

void SetHelpKeyword(QWidget* Widget, const QString& Keyword) {
    Widget->setProperty(KeywordProperty, Keyword);
}

QString HelpKeywordOf(const QWidget* Widget) {
    for (; Widget; Widget = Widget->parentWidget()) {
        const QString K = Widget->property(KeywordProperty).toString();
        if (!K.isEmpty()) return K;
    }
    return {};
}
