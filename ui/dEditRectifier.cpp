/*
 * Builds a dialog that picks a rectifier by name from XMLRectList and shows the ratings of the
 * current choice. The constructor settles which type of rectifier to list, fills the combo box and
 * hands over to comRectnameChange, which looks up the entry for the selected name and refreshes
 * the three figures. The entry follows the selection at once, but the name is taken over only in
 * WriteValues; until then FRectName stays as it was passed in.
 */
#include "dEditRectifier.h"

#include "uFormat.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uXMLRectList.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>

namespace {
// A label that reads like a link and answers a click or Space / Enter when focused.
class TLinkLabel : public QLabel {
public:
    // The action comes in as a function, so the class needs neither a signal nor Q_OBJECT. The
    // label must not outlive what the function captures; the one made below captures the dialog,
    // which is also its parent.
    TLinkLabel(const QString& Text, QWidget* Parent, std::function<void()> AOnClick)
        : QLabel(Text, Parent), OnClick(std::move(AOnClick)) {
        setTextFormat(Qt::PlainText);
        QFont F = font();
        F.setUnderline(true);
        setFont(F);
        QPalette P = palette();
        P.setColor(QPalette::WindowText, P.color(QPalette::Link));
        setPalette(P);
        setCursor(Qt::PointingHandCursor);
        // A plain QLabel has no focus policy, so Tab would pass it by and Space could not reach
        // it.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override {
        QLabel::mouseReleaseEvent(Event);
        // Acts on release and only inside the label, so a user who pressed by mistake can drag off
        // it first. position() is in the label's own coordinates, as is rect().
        if (rect().contains(Event->position().toPoint())) OnClick();
    }
    void keyPressEvent(QKeyEvent* Event) override {
        if (Event->key() == Qt::Key_Space) {
            OnClick();
            return;
        }
        QLabel::keyPressEvent(Event);
    }

private:
    std::function<void()> OnClick;
};
} // namespace

TdlgEditRectifier::TdlgEditRectifier(QWidget* Parent, const std::string& RectName,
                                     TXMLRectEntry* RectEntry, const std::string& ListType)
    : TPropertyForm(Parent, TValueRef(), TValueRef(), "Edit rectifier properties",
                    "rplx2help/edit_rectifier_properties.html"),
      FRectName(RectName), FRectEntry(RectEntry) {
    setObjectName("dlgEditRectifier");
    CentreOnScreen = false;

    comRectname = new QComboBox(this);
    comRectname->setObjectName("comRectname");
    comRectname->setEditable(false);
    comRectname->setMinimumWidth(180);
    auto* LabName = new QLabel("Rectifier", this);
    LabName->setBuddy(comRectname);
    auto* Top = new QHBoxLayout;
    Top->addWidget(LabName);
    Top->addWidget(comRectname, 1);

    auto* Group = new QGroupBox("Rectifier parameters", this);
    auto* Grid = new QGridLayout(Group);
    Grid->setHorizontalSpacing(12);
    // Adds one line of caption, value and unit and returns the value label, which stays empty
    // until comRectnameChange fills it.
    auto Row = [&](int R, const char* Caption, const char* Name, const char* Unit) {
        Grid->addWidget(new QLabel(Caption, Group), R, 0);
        auto* Value = new QLabel(Group);
        Value->setObjectName(Name);
        Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Value->setMinimumWidth(80);
        Value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Grid->addWidget(Value, R, 1);
        Grid->addWidget(new QLabel(Unit, Group), R, 2);
        return Value;
    };
    labPIV = Row(0, "PIV", "labPIV", "V");
    labIFSM = Row(1, "IFSM", "labIFSM", "A");
    labIFRM = Row(2, "IFRM", "labIFRM", "A");
    // Column 3 holds nothing and takes the spare width, which keeps caption, value and unit
    // together on the left.
    Grid->setColumnStretch(3, 1);

    auto* Note = new QLabel("Note: If you want to change from solid state to vacuum tube and "
                            "vice versa, you will need to close this dialog and change the "
                            "style of the block itself.",
                            this);
    Note->setObjectName("labNote");
    Note->setWordWrap(true);
    Label9 = new TLinkLabel("Click here for \"How to\" add new rectifiers", this,
                            [this] { Label9Click(); });
    Label9->setObjectName("Label9");

    auto* Body = new QVBoxLayout;
    Body->setSpacing(10);
    Body->addLayout(Top);
    Body->addWidget(Group);
    Body->addWidget(Note);
    Body->addWidget(Label9);
    FinishLayout(Body, QString());
    // Wrapped text needs a width to settle its height.
    Note->setFixedWidth(Group->sizeHint().width() + 140);

    // The entry's own type wins, then the type the library has under that name, and ListType
    // counts only when both fail. With a null entry, a name the library lacks and ListType "VT",
    // the box lists the "VT" names.
    std::string Type = ListType;
    if (FRectEntry)
        Type = FRectEntry->type;
    else if (const TXMLRectEntry* Known = XMLRectList.Find(FRectName))
        Type = Known->type;
    std::vector<std::string> Names;
    XMLRectList.GetNames(Names, Type);
    for (const std::string& N : Names)
        comRectname->addItem(QString::fromStdString(N));
    // A name missing from the library selects nothing and keeps the element's rectifier.
    const int Index = comRectname->findText(QString::fromStdString(FRectName),
                                            Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Needed for -1 too: a combo box selects its first item as soon as one is added, and that
    // would replace the element's rectifier without the user choosing.
    comRectname->setCurrentIndex(Index);
    // A rectifier the library lacks is named, so the user sees what is to be replaced.
    if (Index < 0 && !FRectName.empty())
        comRectname->setPlaceholderText(QString::fromStdString(EchoName(FRectName)) + " (missing)");
    // Called by hand before the signal is connected, so the figures are filled exactly once here,
    // even when the index is -1.
    comRectnameChange();
    connect(comRectname, &QComboBox::currentIndexChanged, this,
            &TdlgEditRectifier::comRectnameChange);
}

void TdlgEditRectifier::comRectnameChange() {
    // With nothing selected the entry given to the constructor stays in force, and a null one
    // leaves the three figures blank.
    if (comRectname->currentIndex() >= 0) {
        try {
            FRectEntry = XMLRectList.RectObject(comRectname->currentText().toStdString());
        } catch (const std::exception& E) {
            MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                       TMsgButtons::OK, "");
        }
    }
    if (FRectEntry) {
        labPIV->setText(FormatNumber(FRectEntry->vpiv));
        labIFSM->setText(FormatNumber(FRectEntry->ipks));
        labIFRM->setText(FormatNumber(FRectEntry->ipkr));
    } else {
        for (QLabel* L : {labPIV, labIFSM, labIFRM})
            L->clear();
    }
}

void TdlgEditRectifier::Label9Click() {
    ShowHelp(QString("rplx2help/adding_rectifiers.html"));
}

// Without a selection the old name is kept, so confirming the dialog does not wipe a name that is
// missing from the list.
void TdlgEditRectifier::WriteValues() {
    if (comRectname->currentIndex() >= 0) FRectName = comRectname->currentText().toStdString();
}
