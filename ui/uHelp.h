// Help pages addressed by keyword ("rplx2help/<page>.html"), opened in the system browser from
// the program's help/html folder.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <string>

// The file URL a keyword maps to, or an empty URL for a keyword without the prefix.
QUrl HelpUrl(const QString& Keyword);

// Opens the keyword's page; does nothing for an empty keyword.
void ShowHelp(const QString& Keyword);
inline void ShowHelp(const std::string& Keyword) { ShowHelp(QString::fromStdString(Keyword)); }

// Where pages are opened; the designer uses the system browser, tests record the URLs.
extern std::function<void(const QUrl&)> HelpOpener;

// The shipped help/html folder (beside the program or installed); tests may point it elsewhere.
extern QString HelpFolder;

// The help keyword of a widget, looked up by F1 through its parents.
void SetHelpKeyword(class QWidget* Widget, const QString& Keyword);
QString HelpKeywordOf(const class QWidget* Widget);
