/*
 * Gives the shared run values their starting contents until overwritten.
 */
#include "uSimValues.h"

double MainsFrequency = 50;
bool SoftStart = false;
double SoftStartFactor = 1;
double MaxVDelta = 0;
double MaxIDelta = 0;
bool AllowWarnings = true;
