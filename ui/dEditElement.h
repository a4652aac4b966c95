// The property dialog of an element, built from its kind's description: a row "caption
// [edit] unit" per number, the status line, the note, and the kind's extra (the transformer's
// calculators, the sink's stepped load, or the choice of a rectifier from the library).
#pragma once

#include "cPropertyForm.h"
#include "uElementKinds.h"

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class TXMLRectEntry;

class TdlgEditElement : public TPropertyForm {
    Q_OBJECT
public:
    TdlgEditElement(QWidget* Parent, const TElementEdit& Edit);
    // A dialog of a kind's numbers, Values standing for Value1 to Value4.
    TdlgEditElement(QWidget* Parent, TElementKind Kind, const std::array<TValueRef, 4>& Values);
    // A rectifier dialog; Type ("SS" or "VT") chooses the list when RectEntry is null (a
    // rectifier the library lacks).
    TdlgEditElement(QWidget* Parent, const std::string& RectName, TXMLRectEntry* RectEntry,
                    const std::string& Type = "SS");

    const TElementKindInfo& Kind() const { return Info; }
    bool ChoosesRectifier() const { return Info.Dialog.Extra == TDialogExtra::RectifierChoice; }
    // The chosen rectifier; the element takes both when the dialog closes with OK.
    const std::string& RectName() const { return FRectName; }
    TXMLRectEntry* RectEntry() const { return FRectEntry; }

    // The number edit of that object name ("edtValue", "edtRes"), or null.
    QLineEdit* Edit(const QString& Name) const;
    // Runs the check of the named edit as leaving it does; false when the dialog has none.
    bool LeaveField(const QString& Name);

    // The parts of the kinds that have them; null in the others.
    QPushButton* btnCalcV = nullptr;
    QPushButton* btnCalc = nullptr;
    QLabel* labNote = nullptr;
    QCheckBox* cbSteppedLoad = nullptr;
    QComboBox* comRectname = nullptr;
    QLabel* labPIV = nullptr;
    QLabel* labIFSM = nullptr;
    QLabel* labIFRM = nullptr;
    QLabel* Label9 = nullptr;

public slots:
    // The calculators only fill the edits; OK still checks them.
    void btnCalcVClick();
    void btnCalcClick();
    // The step fields are enabled exactly when the box is ticked.
    void UpdateStepControls();
    void cbSteppedLoadClick();
    void comRectnameChange();
    void Label9Click();

protected:
    void FieldAccepted(int Index) override;
    void WriteValues() override;

private:
    void AddRows(const TElementEdit& Edit);
    void AddCalculators();
    void AddRectifierChoice(const std::string& Type);
    void ShowCalculated(double Voltage, double Impedance);
    int FieldOfSlot(int Slot) const;

    const TElementKindInfo& Info;
    std::string FRectName;
    TXMLRectEntry* FRectEntry = nullptr;
};
