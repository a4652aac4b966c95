/*
 * Lays out the source impedance dialog on top of TCalcForm and derives the turns ratio and
 * impedance from four inputs. An exit handler passes its edit, field and limits to InputExit,
 * which stores an accepted number and calls ShowResults to recompute both results. Confirm, run by
 * OK, checks the focused input once more before TakeResults reads the edits and SaveInputs stores
 * the four fields in the global Options. The constructor reads the same options, so they must
 * exist before it runs.
 */
#include "ZsrcCalc.h"

#include "uRegistry.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {
const QString HelpKeyword = "rplx2help/source_impedance_calculator.html";
// Help page for the range warnings of the two resistances. The voltage handlers pass no keyword,
// so theirs falls back to the box keyword given to TCalcForm, which is HelpKeyword.
const QString ResistorKeyword = "rplx2help/edit_resistor_properties.html";
} // namespace

TfrmZSRCcalc::TfrmZSRCcalc(QWidget* Parent)
    : TCalcForm(Parent, {"frmZSRCcalc", "Source Impedance Calculator", HelpKeyword, "Error",
                         HelpKeyword, "OKBtn", "CancelBtn", "HelpBtn"}) {
    auto* Data = new QGroupBox("Measured/Manufacturers data", this);
    auto* DataGrid = new QGridLayout(Data);
    edtVpri = NewEdit(Data, "edtVpri", false, "AC primary voltage");
    edtVsec = NewEdit(Data, "edtVsec", false, "AC secondary voltage (off load)");
    edtRpri = NewEdit(Data, "edtRpri", false, "Primary winding resistance");
    edtRsec = NewEdit(Data, "edtRsec", false, "Secondary winding resistance");
    // Data is captured as a pointer copy; the labels get it as parent, so Qt deletes them along
    // with the group box.
    auto Head = [Data](const QString& Text) {
        auto* L = new QLabel(Text, Data);
        L->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        return L;
    };
    DataGrid->addWidget(Head("Primary"), 0, 1);
    DataGrid->addWidget(Head("Secondary"), 0, 2);
    // A row "caption [primary] [secondary] unit"; the caption's buddy is the primary edit.
    auto Pair = [Data, DataGrid](const QString& Caption, int Row, QLineEdit* Pri, QLineEdit* Sec,
                                 const QString& Unit) {
        auto* L = new QLabel(Caption, Data);
        L->setBuddy(Pri);
        DataGrid->addWidget(L, Row, 0);
        DataGrid->addWidget(Pri, Row, 1);
        DataGrid->addWidget(Sec, Row, 2);
        DataGrid->addWidget(new QLabel(Unit, Data), Row, 3);
        return L;
    };
    Pair("Supply voltage", 1, edtVpri, edtVsec, "V RMS");
    auto* LabOffLoad = new QLabel("Off-load voltage", Data);
    LabOffLoad->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont Small = LabOffLoad->font();
    // Scales whatever font the label has instead of fixing a size: 10 points become 8.5.
    Small.setPointSizeF(Small.pointSizeF() * 0.85);
    LabOffLoad->setFont(Small);
    DataGrid->addWidget(LabOffLoad, 2, 2);
    // This label is kept because its width is needed below to line up the two groups.
    QLabel* LabWinding = Pair("Winding resistance", 3, edtRpri, edtRsec, "Ohms");
    DataGrid->setColumnStretch(4, 1);

    auto* Results = new QGroupBox("Results", this);
    auto* ResGrid = new QGridLayout(Results);
    edtTurnsRatio = NewEdit(Results, "edtTurnsRatio", true, "Turns ratio 1:N");
    edtZsrc = NewEdit(Results, "edtZsrc", true, "Source impedance of transformer");
    auto* LabRatio = new QLabel("Turns ratio", Results);
    LabRatio->setToolTip("Turns ratio 1:N");
    auto* LabZ = new QLabel("Estimated impedance", Results);
    LabZ->setToolTip("Source impedance of transformer");
    ResGrid->addWidget(LabRatio, 0, 0);
    ResGrid->addWidget(edtTurnsRatio, 0, 1);
    ResGrid->addWidget(LabZ, 1, 0);
    ResGrid->addWidget(edtZsrc, 1, 1);
    ResGrid->addWidget(new QLabel("Ohms", Results), 1, 2);
    ResGrid->setColumnStretch(3, 1);
    // One minimum width for column 0 of both grids makes their edits start at the same offset,
    // although the grids know nothing of each other.
    const int LabelWidth = std::max(LabWinding->sizeHint().width(), LabZ->sizeHint().width());
    DataGrid->setColumnMinimumWidth(0, LabelWidth);
    ResGrid->setColumnMinimumWidth(0, LabelWidth);

    // Registered in reading order, primary before secondary, which FinishLayout turns into the tab
    // order; an input added after that call would get no exit check.
    AddInput(edtVpri, [this] { edtVpriExit(); });
    AddInput(edtVsec, [this] { edtVsecExit(); });
    AddInput(edtRpri, [this] { edtRpriExit(); });
    AddInput(edtRsec, [this] { edtRsecExit(); });
    FinishLayout(Data, Results);
    OKBtn = OkButton;
    CancelBtn = CancelButton;
    HelpBtn = HelpButton;

    // The inputs remembered from the last time.
    FVpri = Options->SrcVPri();
    FVsec = Options->SrcVSec();
    FRpri = Options->SrcRPri();
    FRsec = Options->SrcRSec();
    // Must follow the loading of the four fields, which it shows at once. OK stays disabled until
    // one input has been checked.
    FormCreate();
}

void TfrmZSRCcalc::ShowParams() {
    ShowNumber(edtVpri, FVpri);
    ShowNumber(edtVsec, FVsec);
    ShowNumber(edtRpri, FRpri);
    ShowNumber(edtRsec, FRsec);
}

void TfrmZSRCcalc::ShowResults() {
    if (!ResultsValid()) {
        ShowUnknown({edtTurnsRatio, edtZsrc});
        return;
    }
    // With 240 V primary and 24 V secondary N is 0.1; windings of 50 and 0.5 ohms then give 0.1 *
    // 50 * 0.1 + 0.5 = 1 ohm.
    const double N = FVsec / FVpri;
    // The primary resistance reflected through the square of the turns ratio.
    const double Z = N * FRpri * N + FRsec;
    ShowNumber(edtTurnsRatio, N);
    ShowNumber(edtZsrc, Z);
}

void TfrmZSRCcalc::edtVpriExit() {
    // The lower limit keeps a typed primary voltage above zero, as ShowResults divides by it. On
    // refusal FVpri keeps its last accepted value.
    InputExit(edtVpri, FVpri, 0.01, 10000,
              "The value for primary voltage must be between 0.01 and 10000");
}

void TfrmZSRCcalc::edtVsecExit() {
    InputExit(edtVsec, FVsec, 0.01, 10000,
              "The value for secondary voltage must be between 0.01 and 10000");
}

void TfrmZSRCcalc::edtRpriExit() {
    // A winding of exactly 0 ohms is refused too: InputExit treats zero as invalid input, and the
    // smallest accepted value is 0.001.
    InputExit(edtRpri, FRpri, 0.001, 100000,
              "The value for primary resistance must be between 0.001 and 100000", ResistorKeyword);
}

void TfrmZSRCcalc::edtRsecExit() {
    InputExit(edtRsec, FRsec, 0.001, 100000,
              "The value for secondary resistance must be between 0.001 and 100000",
              ResistorKeyword);
}

void TfrmZSRCcalc::OKBtnClick() {
    Confirm();
}

void TfrmZSRCcalc::CancelBtnClick() {
    reject();
}

void TfrmZSRCcalc::HelpBtnClick() {
    ShowHelpPage();
}

void TfrmZSRCcalc::TakeResults() {
    // The voltage handed back is an input here, not a computed result, yet it takes the same route
    // through ReturnedValue and is rounded to the same number of digits as the impedance.
    FVoltage = ReturnedValue(edtVsec);
    FImpedance = ReturnedValue(edtZsrc);
}

void TfrmZSRCcalc::SaveInputs() {
    // Stores the checked fields rather than the edit texts, so a number typed with a prefix letter
    // is saved as its plain value.
    Options->SetSrcRPri(FRpri);
    Options->SetSrcRSec(FRsec);
    Options->SetSrcVPri(FVpri);
    Options->SetSrcVSec(FVsec);
}
