/*
 * Builds a fixed-size dialog of three pages laid on top of each other and walks the user through
 * them with Next, Back and Finish. The constructor fills the pages, measures them and connects the
 * buttons; after that every page change goes through ShowPage, which sets the visible page, the
 * default button and the focus together. Each Next handler hands its page's choice to the shared
 * Options before it moves on, so nothing is left to write when Finish is reached. Finish accepts
 * the dialog, and closeEvent refuses to close it before that.
 */
#include "dWizard.h"

#include "cIndicatorStyle.h"
#include "uRegistry.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Wrapping makes a label's height depend on its width, which is why the constructor has to ask
// each page's layout for the height it needs at the page width.
QLabel* Text(const QString& S, QWidget* Parent) {
    auto* L = new QLabel(S, Parent);
    L->setWordWrap(true);
    return L;
}
QFrame* Page(const char* Name, QWidget* Parent) {
    auto* F = new QFrame(Parent);
    F->setObjectName(Name);
    F->setAutoFillBackground(true);
    // The pages grow with the font, so no text is ever cut off; their height follows the
    // wrapped text.
    const int Width = std::max(193, F->fontMetrics().averageCharWidth() * 30);
    // An average character 7 pixels wide gives 210; at 6 the product is 180 and the floor of 193
    // applies. The width has to be fixed here because the wrapped height is measured from it
    // later.
    F->setFixedWidth(Width);
    return F;
}
QPushButton* Button(const QString& Caption, const char* Name, QWidget* Parent) {
    auto* B = new QPushButton(Caption, Parent);
    B->setObjectName(Name);
    return B;
}
} // namespace

TdlgWizard::TdlgWizard(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle("PSU Wizard");

    auto* Picture = new QLabel(this);
    Picture->setObjectName("Image1");
    Picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture->setFixedSize(136, 250);
    // Two pixels smaller than the label on each side, so the sunken frame stays visible around the
    // picture.
    Picture->setPixmap(QIcon(":/images/wizard.svg").pixmap(QSize(132, 246)));
    Picture->setAlignment(Qt::AlignCenter);

    Panel1 = Page("Panel1", this);
    {
        auto* L = new QVBoxLayout(Panel1);
        L->addWidget(Text("Welcome to RPLX Designer II.  The PSU Wizard will ask you some "
                          "questions, then guide you through simulating your first power supply.",
                          Panel1));
        L->addWidget(Text("What is your normal mains frequency?", Panel1));
        // Radio buttons with the same parent exclude each other, so the frequency choice on Panel1
        // and the accuracy choice on Panel2 stay independent.
        rb50hz = new QRadioButton("50 Hz", Panel1);
        rb50hz->setObjectName("rb50hz");
        rb60Hz = new QRadioButton("60 Hz", Panel1);
        rb60Hz->setObjectName("rb60Hz");
        rb400Hz = new QRadioButton("400 Hz", Panel1);
        rb400Hz->setObjectName("rb400Hz");
        rb60Hz->setChecked(true);
        for (auto* B : {rb50hz, rb60Hz, rb400Hz})
            L->addWidget(B);
        L->addStretch();
        btnNext1 = Button("Next >", "btnNext1", Panel1);
        L->addWidget(btnNext1, 0, Qt::AlignRight);
    }
    Panel2 = Page("Panel2", this);
    {
        auto* L = new QVBoxLayout(Panel2);
        L->addWidget(Text("Now decide how accurate you want the results.  If you have a slow "
                          "machine, you may not want to choose high accuracy",
                          Panel2));
        rbLow = new QRadioButton("Low accuracy", Panel2);
        rbLow->setObjectName("rbLow");
        rbMedium = new QRadioButton("Medium accuracy", Panel2);
        rbMedium->setObjectName("rbMedium");
        rbHigh = new QRadioButton("High accuracy", Panel2);
        rbHigh->setObjectName("rbHigh");
        rbMedium->setChecked(true);
        for (auto* B : {rbLow, rbMedium, rbHigh})
            L->addWidget(B);
        L->addWidget(Text("Higher accuracies generally take more time, although you can change "
                          "this setting later.",
                          Panel2));
        L->addStretch();
        auto* Row = new QHBoxLayout;
        btnBack2 = Button("< Back", "btnBack2", Panel2);
        btnNext2 = Button("Next >", "btnNext2", Panel2);
        Row->addWidget(btnBack2);
        Row->addWidget(btnNext2);
        L->addLayout(Row);
    }
    PanelLast = Page("PanelLast", this);
    {
        auto* L = new QVBoxLayout(PanelLast);
        L->addWidget(Text("That's it!  PSU Wizard will now display the help screen to allow you "
                          "to simulate your first power supply.",
                          PanelLast));
        L->addStretch();
        auto* Row = new QHBoxLayout;
        btnBackF = Button("< Back", "btnBackF", PanelLast);
        btnFinish = Button("Finish", "btnFinish", PanelLast);
        Row->addWidget(btnBackF);
        Row->addWidget(btnFinish);
        L->addLayout(Row);
    }

    // Each page as high as its wrapped text needs at the page width; all pages alike.
    int PageHeight = 249;
    // Pages needing 230, 310 and 180 pixels all become 310; if none needs more than 249, all get
    // 249. The pages must be complete by now, as a widget added later would not be counted.
    for (QFrame* P : {Panel1, Panel2, PanelLast})
        PageHeight = std::max(PageHeight, P->layout()->totalHeightForWidth(P->width()));
    for (QFrame* P : {Panel1, Panel2, PanelLast})
        P->setFixedHeight(PageHeight);

    for (QRadioButton* B : findChildren<QRadioButton*>())
        B->setStyle(VisibleIndicatorStyle());

    auto* Pages = new QWidget(this);
    Pages->setFixedSize(Panel1->width(), PageHeight);
    auto* Stack = new QStackedLayout(Pages);
    // StackAll keeps every page at the full size of the stack and leaves hiding to ShowPage. The
    // stack's own current index is not used to change pages.
    Stack->setStackingMode(QStackedLayout::StackAll);
    Stack->addWidget(Panel1);
    Stack->addWidget(Panel2);
    Stack->addWidget(PanelLast);
    auto* Main = new QHBoxLayout(this);
    Main->addWidget(Picture, 0, Qt::AlignTop);
    Main->addWidget(Pages);
    // Ties the dialog to the size its contents ask for, so the user cannot resize it.
    Main->setSizeConstraint(QLayout::SetFixedSize);
    // Must come after all three pages and all five buttons exist, because ShowPage touches every
    // one of them.
    ShowPage(Panel1);

    connect(btnNext1, &QPushButton::clicked, this, &TdlgWizard::btnNext1Click);
    connect(btnNext2, &QPushButton::clicked, this, &TdlgWizard::btnNext2Click);
    connect(btnBack2, &QPushButton::clicked, this, &TdlgWizard::btnBack2Click);
    connect(btnBackF, &QPushButton::clicked, this, &TdlgWizard::btnBackFClick);
    connect(btnFinish, &QPushButton::clicked, this, &TdlgWizard::btnFinishClick);
}

void TdlgWizard::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Centred on the screen, also at start-up when the main window is not yet shown.
    QScreen* S = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!S) return;
    QRect Frame = frameGeometry();
    // On an available area of 1920 by 1040 at the origin, a 400 by 300 frame lands with its top
    // left corner at 760, 370. The frame's corner is used because move() places a window by its
    // frame, not by its contents.
    Frame.moveCenter(S->availableGeometry().center());
    move(Frame.topLeft());
}

// Page must be one of the three panels: any other pointer would hide them all and make Finish the
// default button.
void TdlgWizard::ShowPage(QFrame* Page) {
    for (QFrame* P : {Panel1, Panel2, PanelLast})
        P->setVisible(P == Page);
    Page->raise();
    // Enter goes forward on every page: the page's Next or Finish is the one default button.
    // No button becomes the default by having the focus, so Enter never means Back.
    QPushButton* Forward = Page == Panel1 ? btnNext1 : Page == Panel2 ? btnNext2 : btnFinish;
    // Goes over the buttons of the hidden pages too, so the previous page's button gives up being
    // the default.
    for (QPushButton* B : {btnNext1, btnBack2, btnNext2, btnBackF, btnFinish}) {
        B->setAutoDefault(false);
        B->setDefault(B == Forward);
    }
    // The keys start on the page's choice, so arrows change it; the last page has none.
    QWidget* Focus = Forward;
    // After going back this finds the choice the user made earlier, not the initial one. With no
    // radio button on the page, the focus stays on the forward button.
    for (QRadioButton* R : Page->findChildren<QRadioButton*>())
        if (R->isChecked()) Focus = R;
    Focus->setFocus(Qt::OtherFocusReason);
}

void TdlgWizard::btnNext1Click() {
    // 60 is the fallback, matching the button checked at the start. Going back and pressing Next
    // again simply overwrites the earlier value.
    Options->SetSimulationFrequency(rb50hz->isChecked() ? 50 : rb400Hz->isChecked() ? 400 : 60);
    ShowPage(Panel2);
}

void TdlgWizard::btnNext2Click() {
    // Low, medium and high become 0, 1 and 2, with medium as the fallback.
    Options->SetAccuracy(rbLow->isChecked() ? 0 : rbHigh->isChecked() ? 2 : 1);
    ShowPage(PanelLast);
}

// Going back does not undo a setting already written.
void TdlgWizard::btnBack2Click() {
    ShowPage(Panel1);
}
void TdlgWizard::btnBackFClick() {
    ShowPage(Panel2);
}
void TdlgWizard::btnFinishClick() {
    accept();
}

// The result becomes Accepted through btnFinishClick, so a close request from the window system is
// ignored until then. The empty reject() does the same for the Escape key.
void TdlgWizard::closeEvent(QCloseEvent* Event) {
    if (result() != QDialog::Accepted) Event->ignore();
}
