// Help pages addressed by keyword ("rplx2help/<page>.html"), shown in the program's own help
// window from the program's help/html folder, so help needs no outside program.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

// The file URL a keyword maps to, or an empty URL for a keyword without the prefix.
QUrl HelpUrl(const QString& Keyword);

// Opens the keyword's page; does nothing for an empty keyword.
void ShowHelp(const QString& Keyword);
inline void ShowHelp(const std::string& Keyword) {
    ShowHelp(QString::fromStdString(Keyword));
}

// Where pages are opened; the designer uses its help window, tests record the URLs.
extern std::function<void(const QUrl&)> HelpOpener;

// The help window: contents beside the page, Contents, Back and Forward buttons, links between
// pages followed inside it. One window serves every request and comes to the front.
class QListWidget;
class QTextBrowser;
class QToolButton;
class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* Parent = nullptr);
    void ShowPage(const QUrl& Url);
    // The shared window, made on first use; null once the application has gone.
    static THelpWindow* Instance();

    QListWidget* lstContents = nullptr;
    QTextBrowser* Browser = nullptr;
    QToolButton *btnContents = nullptr, *btnBack = nullptr, *btnForward = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FillContents();
    void SyncContents(const QUrl& Url);
    // A modal dialog blocks every window outside it: help asked for while one is up makes the
    // help window a window of the top one, so it takes keys and clicks; when that one closes,
    // it goes back to a window of its own, or of the dialog below.
    void FollowModal();
    void Reparent(QWidget* NewParent);
};

// The help keyword of a widget, looked up by F1 through its parents.
void SetHelpKeyword(class QWidget* Widget, const QString& Keyword);
QString HelpKeywordOf(const class QWidget* Widget);
