/*
 * Builds two fixed-size dialogs, one with the logo, version and credits, the other with memory
 * figures and the places the program uses. The folder paths are read once, when the second dialog
 * is constructed, while its memory figures are read again each time the window is shown or
 * activated. ReadMemoryFigures gathers those from the Linux proc files, the C library's allocator
 * and sysinfo, all in bytes, and FormActivate turns them into kilobytes or "N/A". Both dialogs
 * share the window flags and the Close button helper.
 */
#include "fAbout.h"

#include "uDataFolders.h"
#include "uHelp.h"
#include "uRegistry.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSvgRenderer>

#include <filesystem>

#include <malloc.h>
#include <sys/sysinfo.h>

namespace {
const Qt::WindowFlags FixedDialog = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Being the default button, it also closes the dialog on Enter. The caller has to place it, since
// neither dialog has a layout of its own.
QPushButton* CloseButton(QDialog* Owner) {
    auto* B = new QPushButton("Close", Owner);
    B->setObjectName("btnClose");
    B->setDefault(true);
    QObject::connect(B, &QPushButton::clicked, Owner, &QDialog::accept);
    return B;
}

// Adjacent literals join into one string, so each needs its own trailing space where a sentence
// runs on. Only the \n\n pairs break paragraphs; the text box wraps the rest.
const char* const Credits =
    "RPLX Designer II\n\n"
    "Designs and simulates the linear power supplies that feed valve and solid-state audio "
    "equipment: transformer and rectifier, C, RC, LC and current-tap filters, resistive and "
    "constant-current loads, from switch-on.\n\n"
    "Rectifier models are small .rect files in your rectifier folder (Help > Open rectifier "
    "folder). The datasheet figures of the shipped rectifiers and how each model is fitted to "
    "them are documented in README.md in the rectifiers folder beside the program, and each "
    "file's description names its figures. The help page \"Adding rectifiers\" shows how to "
    "make your own.\n\n"
    "Free software under the GNU General Public License, version 3 or later.\n\n"
    "Thanks to everyone who measured a transformer, a choke or a rectifier and shared the "
    "figures.";
} // namespace

TfrmAbout::TfrmAbout(QWidget* Parent) : QDialog(Parent, FixedDialog) {
    setWindowTitle("About...");
    setFixedSize(583, 397);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(8, 8, 256, 256);
    Image1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Sized in device pixels so the logo stays sharp on scaled screens: at a ratio of 1.5 the
    // pixmap is 384 by 384.
    QPixmap Logo(256 * devicePixelRatioF(), 256 * devicePixelRatioF());
    Logo.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and handed to the label; a
        // pixmap should not be used elsewhere while it is being painted on.
        QSvgRenderer Svg(QString(":/images/logo.svg"));
        QPainter P(&Logo);
        Svg.render(&P);
    }
    // Makes the 384 pixels of the example count as 256 again, so the picture fits the label. It is
    // set after painting, so that the drawing covers the whole pixmap at its real pixel size.
    Logo.setDevicePixelRatio(devicePixelRatioF());
    Image1->setPixmap(Logo);
    QFont Big("Arial Black");
    Big.setBold(true);
    // A size in pixels, not points, keeps the text within the labels' fixed height of 24 whatever
    // the screen's resolution setting.
    Big.setPixelSize(19);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 272, 256, 24);
    Label1->setFont(Big);
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 296, 256, 24);
    Label2->setFont(Big);
    // The program's own version: major.minor, and the build (the fourth part).
    Label1->setText(QString("Ver: %1.%2").arg(RPLX2_VERSION_MAJOR).arg(RPLX2_VERSION_MINOR));
    Label2->setText(QString("Build: %1").arg(RPLX2_VERSION_BUILD));
    Memo1 = new QPlainTextEdit(Credits, this);
    Memo1->setObjectName("Memo1");
    Memo1->setAccessibleName("Credits");
    Memo1->setReadOnly(true);
    Memo1->setGeometry(272, 8, 304, 338);
    Memo1->setBackgroundRole(QPalette::Button);
    btnClose = CloseButton(this);
    // The right edge, 496 + 80 = 576, lines up with that of the credits box, 272 + 304.
    btnClose->setGeometry(496, 358, 80, 28);
}

// Each source may fail without stopping the others; a figure that no source supplies keeps the
// value TMemoryFigures starts with.
TMemoryFigures ReadMemoryFigures() {
    TMemoryFigures F;
    int64_t Resident = -1;
    QFile Status("/proc/self/status");
    if (Status.open(QIODevice::ReadOnly)) {
        // Returns bytes, despite its name: "VmRSS:   12345 kB" is cut after the colon, trimmed and
        // split at the space, and 12345 * 1024 gives 12641280.
        auto Kilobytes = [](const QByteArray& Line) {
            return Line.mid(Line.indexOf(':') + 1).trimmed().split(' ')[0].toLongLong() * 1024;
        };
        // The whole file is read at once because proc files report a size of zero, which makes a
        // loop that tests for the end of the file stop too early.
        for (const QByteArray& Line : Status.readAll().split('\n')) {
            if (Line.startsWith("VmSize:")) F.Allocated = Kilobytes(Line);
            if (Line.startsWith("VmRSS:")) Resident = Kilobytes(Line);
        }
    }
    const struct mallinfo2 M = mallinfo2();
    // Adds the heap blocks in use to the large blocks the allocator maps separately; either one
    // alone would leave out part of the memory.
    F.InUse = static_cast<int64_t>(M.uordblks + M.hblkhd);
    // A replaced allocator (a sanitizer, a profiler) reports nothing here; the resident size
    // is the next best figure of memory in use.
    if (F.InUse <= 0) F.InUse = Resident;
    struct sysinfo S {};
    if (sysinfo(&S) == 0) {
        // sysinfo counts in units of mem_unit bytes, so both figures need the factor. The cast
        // comes first so that the product is computed in 64 bits.
        F.PhysTotal = static_cast<int64_t>(S.totalram) * S.mem_unit;
        F.PhysAvailable = static_cast<int64_t>(S.freeram + S.bufferram) * S.mem_unit;
    }
    // The kernel's own estimate replaces the sum of free and buffer memory, which leaves out file
    // cache that can be reclaimed. If the line is absent, the sysinfo figure stands.
    QFile MemInfo("/proc/meminfo");
    if (MemInfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& Line : MemInfo.readAll().split('\n'))
            if (Line.startsWith("MemAvailable:"))
                F.PhysAvailable = Line.mid(13).trimmed().split(' ')[0].toLongLong() * 1024;
    }
    return F;
}

TdlgSystemInfo::TdlgSystemInfo(QWidget* Parent) : QDialog(Parent, FixedDialog) {
    setWindowTitle("System Info");
    auto* Group = new QGroupBox(" Memory ", this);
    Group->setGeometry(8, 8, 388, 120);
    auto* Grid = new QGridLayout(Group);
    // Adds one caption, value and unit row and returns the value label, which FormActivate fills
    // in later; until then it reads "N/A".
    auto Row = [&](int R, const QString& Caption, const char* Name) {
        Grid->addWidget(new QLabel(Caption, Group), R, 0);
        auto* Value = new QLabel("N/A", Group);
        Value->setObjectName(Name);
        Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid->addWidget(Value, R, 1);
        Grid->addWidget(new QLabel("K bytes", Group), R, 2);
        return Value;
    };
    labAllocated = Row(0, "Allocated to RPLX2", "labAllocated");
    labInUse = Row(1, "Currently in use by RPLX2", "labInUse");
    labPhysTotal = Row(2, "Physical memory total", "labPhysTotal");
    labPhysAvailable = Row(3, "Physical memory avail", "labPhysAvailable");

    // Where the program reads and writes, so a user can find their files and settings.
    auto* Places = new QGroupBox(" Folders ", this);
    auto* PlaceGrid = new QGridLayout(Places);
    // Paths can be long, so the value wraps, and it can be selected with the mouse for copying.
    // Unlike the memory rows, its text is final here.
    auto Folder = [&](int R, const QString& Caption, const char* Name, const QString& Path) {
        PlaceGrid->addWidget(new QLabel(Caption, Places), R, 0, Qt::AlignTop);
        auto* Value = new QLabel(QDir::toNativeSeparators(Path), Places);
        Value->setObjectName(Name);
        Value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Value->setWordWrap(true);
        Value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        PlaceGrid->addWidget(Value, R, 1, Qt::AlignTop);
        return Value;
    };
    auto Text = [](const std::filesystem::path& P) { return QString::fromStdString(P.string()); };
    labProgramFolder = Folder(0, "Program", "labProgramFolder", Text(ProgramFolder()));
    labRectifierFolder = Folder(1, "Rectifiers", "labRectifierFolder", Text(UserRectifierFolder()));
    labExamplesFolder =
        Folder(2, "Designs and examples", "labExamplesFolder", Text(UserExamplesFolder()));
    // The help address is turned into a local file path and the page's name dropped, leaving the
    // folder.
    labHelpFolder = Folder(3, "Help pages", "labHelpFolder",
                           QFileInfo(HelpUrl("rplx2help/index.html").toLocalFile()).absolutePath());
    labSettingsFile = Folder(4, "Settings", "labSettingsFile", TOptions::StoreFileName());
    PlaceGrid->setColumnStretch(1, 1);
    const int Width = 560;
    Group->setGeometry(8, 8, Width - 16, 120);
    // The width must be fixed before adjustSize, because the height of the wrapped paths depends
    // on it.
    Places->setFixedWidth(Width - 16);
    Places->move(8, 136);
    Places->adjustSize();
    btnClose = CloseButton(this);
    // The window's height follows from the folder box. If that is 200 high, its bottom is 136 +
    // 200 - 1 = 335, the button runs from 345 to 372 and the window is 382 high.
    btnClose->setGeometry(Width - 88, Places->geometry().bottom() + 10, 80, 28);
    setFixedSize(Width, btnClose->geometry().bottom() + 10);
}

// Takes one fresh set of figures for all four rows, so they belong to the same moment.
void TdlgSystemInfo::FormActivate() {
    const TMemoryFigures F = ReadMemoryFigures();
    const std::pair<QLabel*, int64_t> Rows[] = {{labAllocated, F.Allocated},
                                                {labInUse, F.InUse},
                                                {labPhysTotal, F.PhysTotal},
                                                {labPhysAvailable, F.PhysAvailable}};
    // A negative figure means unknown and shows as "N/A", while zero is shown as a number. The
    // division drops the remainder, so 1536 bytes show as 1.
    for (auto [Label, Bytes] : Rows)
        Label->setText(Bytes < 0 ? QString("N/A") : QString::number(Bytes / 1024));
}

// Refreshes the figures whenever the user comes back to the window, not just when it opens. The
// event is always passed on, as QDialog still has to handle it.
bool TdlgSystemInfo::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate || Event->type() == QEvent::Show) FormActivate();
    return QDialog::event(Event);
}
