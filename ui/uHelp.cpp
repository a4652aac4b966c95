/*
 * Turns help keywords into local page URLs and shows them in one shared window. ShowHelp maps the
 * keyword with HelpUrl and passes the URL to HelpOpener, which by default fetches
 * THelpWindow::Instance and calls ShowPage. The window lists the pages it finds in the folder,
 * follows the browser's current page in that list, and moves itself under the active modal dialog
 * so that it stays usable. Because a dialog can then own the window, it is held through a QPointer
 * and made again when needed.
 */
#include "uHelp.h"

#include "uDataFolders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {
const QString Prefix = "rplx2help/";
const char* const KeywordProperty = "rplx2HelpKeyword";
} // namespace

std::function<void(const QUrl&)> HelpOpener = [](const QUrl& Url) {
    if (THelpWindow* W = THelpWindow::Instance()) W->ShowPage(Url);
};

namespace {
// The shipped pages, beside the program or installed.
QString PagesFolder() {
    return QString::fromStdString(ProgramHelpFolder().string());
}
} // namespace

// For example "rplx2help/index.html" gives the file URL of index.html in the pages folder. Whether
// the file exists is not checked here; ShowPage reports one that is absent.
QUrl HelpUrl(const QString& Keyword) {
    if (!Keyword.startsWith(Prefix)) return {};
    const QString Page = Keyword.mid(Prefix.size());
    // A page name is a plain file name; anything that could leave the help folder is refused.
    if (Page.isEmpty() || Page.contains('/') || Page.contains('\\') || Page.contains(".."))
        return {};
    return QUrl::fromLocalFile(QDir(PagesFolder()).absoluteFilePath(Page));
}

void ShowHelp(const QString& Keyword) {
    const QUrl Url = HelpUrl(Keyword);
    if (Url.isValid() && HelpOpener) HelpOpener(Url);
}

void SetHelpKeyword(QWidget* Widget, const QString& Keyword) {
    Widget->setProperty(KeywordProperty, Keyword);
}

// The nearest widget with a keyword wins, so a child can override its parent, and an empty keyword
// falls through to the parent's.
QString HelpKeywordOf(const QWidget* Widget) {
    for (; Widget; Widget = Widget->parentWidget()) {
        const QString K = Widget->property(KeywordProperty).toString();
        if (!K.isEmpty()) return K;
    }
    return {};
}

// ---- The help window ----

namespace {
// The page's <title>, or its file name when it has none.
QString PageTitle(const QString& File) {
    QFile F(File);
    if (F.open(QIODevice::ReadOnly)) {
        // Only the first 4096 bytes are searched; a title further on, or an empty one, gives way
        // to the file name.
        const QString Text = QString::fromUtf8(F.read(4096));
        // The lazy capture leaves the trailing blanks and the common suffix outside: "Cursors -
        // RPLX2 Help" becomes "Cursors".
        const auto M =
            QRegularExpression("<title>\\s*([^<]*?)\\s*(?:[-\u2013]\\s*RPLX2 Help\\s*)?</title>",
                               QRegularExpression::CaseInsensitiveOption)
                .match(Text);
        if (M.hasMatch() && !M.captured(1).isEmpty()) return M.captured(1);
    }
    return QFileInfo(File).completeBaseName();
}
} // namespace

THelpWindow::THelpWindow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName("HelpWindow");
    setWindowTitle("RPLX2 Help");
    auto* Layout = new QVBoxLayout(this);
    auto* Buttons = new QHBoxLayout;
    auto Button = [&](const QString& Caption, const char* Name) {
        auto* B = new QToolButton(this);
        B->setText(Caption);
        B->setObjectName(Name);
        B->setToolButtonStyle(Qt::ToolButtonTextOnly);
        Buttons->addWidget(B);
        return B;
    };
    btnContents = Button("&Contents", "btnContents");
    btnBack = Button("&Back", "btnBack");
    btnForward = Button("&Forward", "btnForward");
    Buttons->addStretch();
    Layout->addLayout(Buttons);
    auto* Split = new QSplitter(this);
    lstContents = new QListWidget(Split);
    lstContents->setObjectName("lstContents");
    Browser = new QTextBrowser(Split);
    Browser->setObjectName("Browser");
    lstContents->setAccessibleName("Help contents");
    Browser->setAccessibleName("Help page");
    // Links outside the help folder belong to the web, not to this window.
    Browser->setOpenExternalLinks(true);
    Split->addWidget(lstContents);
    Split->addWidget(Browser);
    Split->setStretchFactor(1, 1);
    Split->setCollapsible(0, false);
    Layout->addWidget(Split, 1);
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    connect(btnContents, &QToolButton::clicked, this,
            [this] { ShowPage(HelpUrl("rplx2help/index.html")); });
    connect(btnBack, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    connect(Browser, &QTextBrowser::backwardAvailable, btnBack, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, btnForward, &QToolButton::setEnabled);
    // Runs for links, Back and Forward as well as for ShowPage, so title and contents follow
    // however the page was reached.
    connect(Browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& U) {
        setWindowTitle(Browser->documentTitle().isEmpty() ? QString("RPLX2 Help")
                                                          : Browser->documentTitle());
        SyncContents(U);
    });
    // Activation covers the Enter key, and the click handler below opens a page on a single click.
    connect(lstContents, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* Item) { ShowPage(Item->data(Qt::UserRole).toUrl()); });
    connect(lstContents, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* Item) { ShowPage(Item->data(Qt::UserRole).toUrl()); });
    // The list must be filled before its minimum width is read for the sizes below.
    FillContents();
    // The contents as wide as the longest title, so none is cut off; the page gets the rest.
    const int ListWidth = lstContents->minimumWidth();
    // A list 250 wide gives a window of 930; one of 200 gives 880, which is raised to 900.
    resize(std::max(900, ListWidth + 680), 640);
    Split->setSizes({ListWidth, width() - ListWidth});
}

void THelpWindow::FillContents() {
    lstContents->clear();
    const QDir Dir(PagesFolder());
    QStringList Pages = Dir.entryList({"*.html"}, QDir::Files, QDir::Name);
    // The contents page first, then the others by title.
    std::vector<std::pair<QString, QString>> Items;
    for (const QString& P : Pages)
        Items.push_back({PageTitle(Dir.absoluteFilePath(P)), P});
    // Pages come in file name order, and the stable sort keeps that order between equal titles.
    std::stable_sort(Items.begin(), Items.end(), [](const auto& A, const auto& B) {
        if ((A.second == "index.html") != (B.second == "index.html"))
            return A.second == "index.html";
        return A.first.localeAwareCompare(B.first) < 0;
    });
    for (const auto& [Title, Page] : Items) {
        auto* Item = new QListWidgetItem(Title, lstContents);
        Item->setData(Qt::UserRole, QUrl::fromLocalFile(Dir.absoluteFilePath(Page)));
        Item->setToolTip(Title);
    }
    // Room for the longest title beside a vertical scroll bar, should the list need one.
    lstContents->setMinimumWidth(lstContents->sizeHintForColumn(0) + 2 * lstContents->frameWidth() +
                                 lstContents->verticalScrollBar()->sizeHint().width() + 4);
}

void THelpWindow::SyncContents(const QUrl& Url) {
    // A link to a section, such as page.html#part, still marks page.html.
    const QString File = Url.adjusted(QUrl::RemoveFragment).toLocalFile();
    for (int i = 0; i < lstContents->count(); ++i) {
        QListWidgetItem* Item = lstContents->item(i);
        if (Item->data(Qt::UserRole).toUrl().toLocalFile() == File) {
            const QSignalBlocker Quiet(lstContents);
            lstContents->setCurrentItem(Item);
            return;
        }
    }
    lstContents->clearSelection();
}

// Only the current parent is watched, so the filter leaves the old one before it goes onto the
// new; a null NewParent makes this a window of its own.
void THelpWindow::Reparent(QWidget* NewParent) {
    if (QWidget* Old = parentWidget()) Old->removeEventFilter(this);
    // setParent hides the window and forgets where it was.
    const bool Shown = isVisible();
    const QRect Place = geometry();
    setParent(NewParent, Qt::Window);
    setGeometry(Place);
    if (NewParent) NewParent->installEventFilter(this);
    if (Shown) show();
}

void THelpWindow::FollowModal() {
    QWidget* Modal = QApplication::activeModalWidget();
    // With no modal dialog and no parent both sides are null, and the window stays as it is.
    if (Modal == this || Modal == parentWidget()) return;
    Reparent(Modal);
}

bool THelpWindow::eventFilter(QObject* Watched, QEvent* Event) {
    // The dialog closes: out of it at once, before it may be deleted with its children; then
    // into the dialog below it, if there is one.
    if (Watched == parentWidget() && Event->type() == QEvent::Hide) {
        Reparent(nullptr);
        // Queued, so the search for the next dialog runs after this hide event has been dealt
        // with.
        QMetaObject::invokeMethod(this, &THelpWindow::FollowModal, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(Watched, Event);
}

void THelpWindow::ShowPage(const QUrl& Url) {
    // Reparenting comes first because it may hide the window; the show at the end brings it up
    // under its final parent.
    FollowModal();
    if (Url.isLocalFile() && !QFileInfo::exists(Url.toLocalFile())) {
        Browser->setHtml("<h2>Page not found</h2><p>The help page <b>" +
                         QFileInfo(Url.toLocalFile()).fileName().toHtmlEscaped() +
                         "</b> is not installed in " + PagesFolder().toHtmlEscaped() + ".</p>");
        setWindowTitle("RPLX2 Help");
    } else if (Browser->source() != Url) {
        Browser->setSource(Url);
    }
    show();
    raise();
    activateWindow();
}

namespace {
// Becomes null by itself when a parent dialog deletes the window, and Instance then makes another.
QPointer<THelpWindow> SharedHelpWindow;
// Goes with the application rather than with any window.
void DeleteHelpWindow() {
    delete SharedHelpWindow.data();
}
} // namespace

THelpWindow* THelpWindow::Instance() {
    if (!SharedHelpWindow && qApp) {
        SharedHelpWindow = new THelpWindow;
        // An open help window does not keep the program running once its other windows are closed.
        SharedHelpWindow->setAttribute(Qt::WA_QuitOnClose, false);
        // The static makes the registration happen once, though the window may be made several
        // times.
        static const bool Registered = (qAddPostRoutine(DeleteHelpWindow), true);
        (void)Registered;
    }
    return SharedHelpWindow.data();
}
