// The designer: the process-wide objects, then the main window and its event loop.
#include "fRplx2Main.h"
#include "uCoreBlocks.h"
#include "uFormat.h"
#include "uQtInteraction.h"
#include "uRegistry.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include "uMessages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

namespace {
// The last guard: an error that escapes a command or an event is shown, and the program goes
// on, instead of ending the process.
class TGuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (const std::exception& E) {
            Report(QString::fromStdString(E.what()));
        } catch (...) {
            Report("Unknown error");
        }
        return false;
    }
    static void Report(const QString& Text) {
        MessageDlg(activeWindow(), "Error", Text, TMsgIcon::Error, TMsgButtons::OK, QString());
    }
};
} // namespace

int main(int argc, char** argv) {
    TGuardedApplication App(argc, argv);
    App.setOrganizationName("Corvane");
    App.setApplicationName("RPLX2");
    App.setApplicationVersion(RPLX2_VERSION);
    App.setWindowIcon(QIcon(":/images/logo.svg"));

    // Number texts follow the user's locale; files never do.
    DecimalSeparator = QLocale().decimalPoint().at(0).toLatin1();
    TOptions::ScreenSize = [] {
        const QScreen* S = QGuiApplication::primaryScreen();
        return S ? std::pair{S->size().width(), S->size().height()} : std::pair{1024, 768};
    };
    TOptions Settings;
    Options = &Settings;
    TQtInteraction Dialogs;
    Interaction = &Dialogs;
    Warnings.Reset();
    TBlocks Blocks;

    TfrmRplx2Main Window(Blocks);
    Dialogs.SetOwner(&Window);
    try {
        Window.FormCreate();
    } catch (const std::exception& E) {
        TGuardedApplication::Report(QString::fromStdString(E.what()));
    }
    Window.show();
    const int Code = App.exec();
    Interaction = nullptr;
    Options = nullptr;
    return Code;
}
