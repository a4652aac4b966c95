// Values new blocks start from: those of the blocks the user most recently worked with.
// They live for one program run and are never saved.
#pragma once

#include <string>

extern double LastSourceVoltage;
extern double LastSourceResistance;
extern double LastDoublerCapacitance;
extern double LastDoublerESR;
extern std::string LastSSRectifier;
extern std::string LastVTRectifier;
extern double LastFilterC;
extern double LastFilterESR;
extern double LastFilterR;
extern double LastFilterL;
extern double LastFilterDCR;
extern double LastTapCurrent;
extern double LastLoadCurrent;
extern double LastLoadResistance;

// Run by every source construction: while LastSSRectifier is empty the six source values take
// their initial values (the rectifiers from the library's defaults).
void InitRememberedSourceValues();

// Puts all fourteen values back to their start-of-program values (tests, a fresh start).
void ResetRememberedValues();
