// The designer: the process-wide objects, then the main window and its event loop.
#include "fRplx2Main.h"
#include "uCoreBlocks.h"
#include "uFormat.h"
#include "uQtInteraction.h"
#include "uRegistry.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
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
    Window.FormCreate();
    Window.show();
    const int Code = App.exec();
    Interaction = nullptr;
    Options = nullptr;
    return Code;
}
