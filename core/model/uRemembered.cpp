/*
 * Refills the six source values from a fresh TRemembered and the rectifier library; a non-empty
 * LastSSRectifier makes later calls return at once.
 */
#include "uRemembered.h"

#include "uXMLRectList.h"

void TRemembered::InitSourceValues() {
    if (!LastSSRectifier.empty()) return;
    const TRemembered Initial;
    LastSourceVoltage = Initial.LastSourceVoltage;
    LastSourceResistance = Initial.LastSourceResistance;
    LastDoublerCapacitance = Initial.LastDoublerCapacitance;
    LastDoublerESR = Initial.LastDoublerESR;
    LastSSRectifier = XMLRectList.DefaultSS();
    LastVTRectifier = XMLRectList.DefaultVT();
}
