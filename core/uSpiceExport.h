// A design as a netlist for a circuit simulator (ngspice), with the same transformer, rectifier
// law, filters, loads and run settings as a run of the model, and measurements of every result
// over the reporting window, so the two can be compared.
#pragma once

#include <filesystem>
#include <map>
#include <string>

class TBlocks;

// The run the netlist reproduces: what the main window (or rplx2-sim) passes to a run.
struct TSpiceRun {
    double MainsFrequency = 50;
    bool SoftStart = false;
    double LeakResistance = 1e6;
    double ReportInterval = 5e-5;
    double Step = 2.5e-5;       // the run's step: the netlist's largest time step
    double ReportDelay = 0;     // start of the reporting window
    double EndTime = 1;         // end of the run
};

// The run as the main window sets it up: report interval 1e-4, 5e-5 or 2.5e-5 s for accuracy
// 0, 1 or 2, step half an interval scaled to 50 Hz, end time = delay + run length.
TSpiceRun SpiceRunFor(int Accuracy, double MainsFrequency, double RunLength, double ReportDelay,
                      bool SoftStart, double LeakResistance);

// The netlist text; Title names the design in the first line. Raises when the chain cannot be
// simulated (no source first, no load last, a rectifier without its definition).
std::string SpiceNetlist(const TBlocks& Blocks, const TSpiceRun& Run, const std::string& Title);

// Writes the netlist through the safe save: raises "Unable to save <path>: <reason>". Design
// names the design in the title line.
void SaveSpiceNetlist(const TBlocks& Blocks, const TSpiceRun& Run,
                      const std::filesystem::path& Path, const std::string& Design);

// Name of the measurement of a result ("V(C1)", "I(D1)") and a statistic ("avg", "min",
// "max", "rms") in the netlist: "v_c1_avg".
std::string SpiceMeasureName(const std::string& Result, const std::string& Statistic);

// The measurements the simulator printed ("name = value" lines), by lower-case name.
std::map<std::string, double> ReadSpiceMeasures(const std::string& Output);
