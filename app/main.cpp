// The designer: the command line, the process-wide objects, then the main window and its event
// loop.
#include "fRplx2Main.h"
#include "uCommandLine.h"
#include "uCoreBlocks.h"
#include "uDocument.h"
#include "uFormat.h"
#include "uMessages.h"
#include "uQtInteraction.h"
#include "uRegistry.h"
#include "uScreenFit.h"
#include "uXMLRectList.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

void Print(std::FILE* Stream, const QString& Text) {
    std::fputs(Text.toLocal8Bit().constData(), Stream);
    std::fflush(Stream);
}

// An answer that did not reach standard output (a full disk, a closed pipe) is a failure, as
// in rplx2-sim: the message goes to stderr and the exit status is 2.
int Answer(const QString& Text) {
    errno = 0;
    const bool Written = std::fputs(Text.toLocal8Bit().constData(), stdout) >= 0 &&
                         std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (Written) return 0;
    const int Error = errno;
    std::fprintf(stderr, "rplx2: Unable to write to standard output%s%s\n", Error ? ": " : "",
                 Error ? std::strerror(Error) : "");
    return 2;
}

// Whether the toolkit has a screen to start on. Without one it would abort with a core dump;
// a platform chosen on purpose (-platform, QT_QPA_PLATFORM) is trusted.
bool HasDisplay(const QStringList& Arguments) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (Arguments.contains("-platform") || Arguments.contains("--platform")) return true;
    for (const char* Name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(Name)) return true;
    return false;
#else
    Q_UNUSED(Arguments);
    return true;
#endif
}
} // namespace

int main(int argc, char** argv) {
    // --help and --version answer before the GUI starts, so they need no display.
    {
        QCoreApplication Early(argc, argv);
        const TDesignerArgs Args = ParseDesignerArgs(Early.arguments());
        if (Args.Help) return Answer(Args.HelpText);
        if (Args.Version) return Answer(Args.VersionText);
        if (!HasDisplay(Early.arguments())) {
            if (!Args.Error.isEmpty()) Print(stderr, "rplx2: " + Args.Error + "\n");
            Print(stderr, "rplx2: no display to start on (DISPLAY and WAYLAND_DISPLAY are not "
                          "set); rplx2-sim simulates a design without one.\n");
            return 1;
        }
    }

    TGuardedApplication App(argc, argv);
    App.setOrganizationName("Corvane");
    App.setApplicationName("RPLX2");
    App.setApplicationVersion(RPLX2_VERSION);
    App.setWindowIcon(QIcon(":/images/logo.svg"));
    QGuiApplication::setDesktopFileName("com.corvane.rplx2");
    // No dialog opens larger than the screen, whatever the scale factor.
    InstallScreenFit(App);

    // Parsed again now that the toolkit has taken its own options (-platform, -style, ...).
    const TDesignerArgs Args = ParseDesignerArgs(App.arguments());
    if (!Args.Error.isEmpty()) {
        Print(stderr, "rplx2: " + Args.Error + "\nTry 'rplx2 --help'.\n");
        return 2;
    }

    // Number texts follow the user's locale; files never do.
    DecimalSeparator = QLocale().decimalPoint().at(0).toLatin1();
    TOptions Settings([] {
        const QScreen* S = QGuiApplication::primaryScreen();
        return S ? std::pair{S->size().width(), S->size().height()} : std::pair{1024, 768};
    });
    Options = &Settings;
    TQtInteraction Dialogs;
    Interaction = &Dialogs;
    TBlocks Blocks;

    TfrmRplx2Main Window(Blocks);
    Dialogs.SetOwner(&Window);
    try {
        Window.FormCreate();
    } catch (const std::exception& E) {
        TGuardedApplication::Report(QString::fromStdString(E.what()));
    }
    Window.show();
    // A design named on the command line opens once start-up is over, as Open would open it.
    if (!Args.Files.isEmpty())
        QTimer::singleShot(0, &Window, [&Window, Files = Args.Files] {
            Window.Document->OpenGivenFiles(Files, false);
        });
    const int Code = App.exec();
    Interaction = nullptr;
    Options = nullptr;
    return Code;
}
