// Choice of a rectifier of the block's kind (solid state or valve) from the library.
#pragma once

#include "cPropertyForm.h"

#include <string>

class QComboBox;
class TXMLRectEntry;

class TdlgEditRectifier : public TPropertyForm {
    Q_OBJECT
public:
    // Type ("SS" or "VT") chooses the list when RectEntry is null (a rectifier the library
    // lacks).
    TdlgEditRectifier(QWidget* Parent, const std::string& RectName, TXMLRectEntry* RectEntry,
                      const std::string& Type = "SS");

    // The chosen rectifier; the element takes both when the dialog closes with OK.
    const std::string& RectName() const { return FRectName; }
    TXMLRectEntry* RectEntry() const { return FRectEntry; }

    QComboBox* comRectname;
    QLabel* labPIV;
    QLabel* labIFSM;
    QLabel* labIFRM;
    QLabel* Label9;

public slots:
    void comRectnameChange();
    void Label9Click();

protected:
    void WriteValues() override;

private:
    std::string FRectName;
    TXMLRectEntry* FRectEntry;
};
