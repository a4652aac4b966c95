// A design as a netlist for a circuit simulator (ngspice), with the same transformer, rectifier
// law, filters, loads and run settings as a run of the model, and measurements of every result
// over the reporting window, so the two can be compared.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "uRunSettings.h"

class TBlocks;

// The netlist reproduces a run of these settings; the run's step is its largest time step.

// The netlist text; Title names the design in the first line. Raises when the chain cannot be
// simulated (no source first, no load last, a rectifier without its definition).
std::string SpiceNetlist(const TBlocks& Blocks, const TRunSettings& Run, const std::string& Title);

// Writes the netlist through the safe save: raises "Unable to save <path>: <reason>". Design
// names the design in the title line.
void SaveSpiceNetlist(const TBlocks& Blocks, const TRunSettings& Run,
                      const std::filesystem::path& Path, const std::string& Design);

// Name of the measurement of a result ("V(C1)", "I(D1)") and a statistic ("avg", "min",
// "max", "rms") in the netlist: "v_c1_avg".
std::string SpiceMeasureName(const std::string& Result, const std::string& Statistic);

// The measurements the simulator printed ("name = value" lines), by lower-case name.
std::map<std::string, double> ReadSpiceMeasures(const std::string& Output);
