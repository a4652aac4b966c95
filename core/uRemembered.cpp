/*
 * Defines the starting values as plain globals; the numeric source defaults stand in the
 * definitions, the initialiser and the reset, the other numbers in the first and last, so a change
 * must reach each place.
 */
#include "uRemembered.h"

#include "uXMLRectList.h"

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

void InitRememberedSourceValues() {
    // The empty name doubles as the not-yet-filled flag, so ResetRememberedValues, by clearing it,
    // makes the next call ask XMLRectList again.
    if (!LastSSRectifier.empty()) return;
    LastSourceVoltage = 250;
    LastSourceResistance = 30;
    LastDoublerCapacitance = 0.00047;
    LastDoublerESR = 2.0;
    LastSSRectifier = XMLRectList.DefaultSS();
    LastVTRectifier = XMLRectList.DefaultVT();
}

void ResetRememberedValues() {
    LastSourceVoltage = 250;
    LastSourceResistance = 30;
    LastDoublerCapacitance = 0.00047;
    LastDoublerESR = 2;
    LastSSRectifier.clear();
    LastVTRectifier.clear();
    LastFilterC = 4.7e-5;
    LastFilterESR = 2;
    LastFilterR = 220;
    LastFilterL = 5;
    LastFilterDCR = 30;
    LastTapCurrent = 0.1;
    LastLoadCurrent = 0.1;
    LastLoadResistance = 1000;
}
