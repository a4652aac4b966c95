// Values new blocks start from: those of the blocks the user most recently worked with.
// The chain of the open design keeps them for the program run; they are never saved.
#pragma once

#include <string>

struct TRemembered {
    double LastSourceVoltage = 250;
    double LastSourceResistance = 30;
    double LastDoublerCapacitance = 0.00047;
    double LastDoublerESR = 2;
    std::string LastSSRectifier;
    std::string LastVTRectifier;
    double LastFilterC = 4.7e-5;
    double LastFilterESR = 2;
    double LastFilterR = 220;
    double LastFilterL = 5;
    double LastFilterDCR = 30;
    double LastTapCurrent = 0.1;
    double LastLoadCurrent = 0.1;
    double LastLoadResistance = 1000;

    // Run whenever a source joins the chain: while LastSSRectifier is empty the six source
    // values take their initial values (the rectifiers from the library's defaults).
    void InitSourceValues();
    // All fourteen values back to their start-of-program values.
    void Reset() { *this = TRemembered(); }
    bool operator==(const TRemembered&) const = default;
};
