/*
 * Turns a table of published rectifier figures into the shipped .rect files and the README that
 * documents them. WriteRectifierFolder takes the rows one by one, has FitRectifier solve for the
 * dres and vfac that make the law pass through the row's one or two voltage points, and saves the
 * result. Readme then fits the same rows again, so its table shows the numbers the files were made
 * from, rounded to six digits.
 */
#include "RectifierFigures.h"

#include "uRectFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace {

// Solid-state: maximum forward voltage at the datasheet's test current; no IFRM is published
// for these parts, so 6 x IF(AV) stands in (the ratio of a new entry's 6 A to its 1 A class).
// Valves: tube drop per plate at the stated plate current, IFRM = peak plate current per plate,
// IFSM = 4 x peak plate current.
const TRectFigures Figures[] = {
    // Name, stem, type, kind, Vrrm, rated, Ifsm, Ifrm, I1, V1, I2, V2, vlaw
    {"1N4007", "1n4007", "SS", "General-purpose silicon rectifier diode", 1000, 1, 30, 6, 1, 1.1, 0,
     0, 20},
    {"1N5404", "1n5404", "SS", "General-purpose silicon rectifier diode", 400, 3, 200, 18, 3, 1.0,
     0, 0, 20},
    {"1N5408", "1n5408", "SS", "General-purpose silicon rectifier diode", 1000, 3, 200, 18, 3, 1.0,
     0, 0, 20},
    {"1N5817", "1n5817", "SS", "Schottky barrier rectifier diode", 20, 1, 25, 6, 1, 0.45, 3, 0.75,
     20},
    {"1N5819", "1n5819", "SS", "Schottky barrier rectifier diode", 40, 1, 25, 6, 1, 0.6, 3, 0.9,
     20},
    {"1N5822", "1n5822", "SS", "Schottky barrier rectifier diode", 40, 3, 80, 18, 3, 0.525, 9.4,
     0.95, 20},
    {"5AR4", "5ar4", "VT", "Indirectly heated full-wave valve rectifier (GZ34)", 1700, 0.25, 3.0,
     0.75, 0.25, 17, 0, 0, 1.5},
    {"5R4GY", "5r4gy", "VT", "Directly heated full-wave valve rectifier", 2800, 0.25, 2.6, 0.65,
     0.25, 67, 0, 0, 1.5},
    {"5U4GB", "5u4gb", "VT", "Directly heated full-wave valve rectifier", 1550, 0.275, 4.0, 1.0,
     0.275, 44, 0, 0, 1.5},
    {"5V4G", "5v4g", "VT", "Indirectly heated full-wave valve rectifier (GZ32)", 1400, 0.175, 2.1,
     0.525, 0.175, 25, 0, 0, 1.5},
    {"5Y3GT", "5y3gt", "VT", "Directly heated full-wave valve rectifier", 1400, 0.125, 1.76, 0.44,
     0.125, 50, 0, 0, 1.5},
    {"5Z4", "5z4", "VT", "Indirectly heated full-wave valve rectifier (GZ30)", 1400, 0.125, 1.5,
     0.375, 0.125, 24, 0, 0, 1.5},
    {"6A10", "6a10", "SS", "General-purpose silicon rectifier diode", 1000, 6, 400, 36, 6, 1.0, 0,
     0, 20},
    {"6AX4GTB", "6ax4gtb", "VT", "Indirectly heated half-wave damper diode", 4400, 0.175, 4.0, 1.0,
     0.25, 25, 0, 0, 1.5},
    {"6X4", "6x4", "VT", "Indirectly heated full-wave miniature valve rectifier (EZ90)", 1250, 0.07,
     0.98, 0.245, 0.07, 22, 0, 0, 1.5},
    {"6X5GT", "6x5gt", "VT", "Indirectly heated full-wave valve rectifier (EZ35)", 1250, 0.07, 0.98,
     0.245, 0.07, 22, 0, 0, 1.5},
    {"EZ80", "ez80", "VT", "Indirectly heated full-wave noval valve rectifier (6V4)", 1000, 0.09,
     1.08, 0.27, 0.09, 25, 0, 0, 1.5},
    {"EZ81", "ez81", "VT", "Indirectly heated full-wave noval valve rectifier (6CA4)", 1300, 0.15,
     1.8, 0.45, 0.15, 20, 0, 0, 1.5},
    {"FR107", "fr107", "SS", "Fast-recovery silicon rectifier diode", 1000, 1, 30, 6, 1, 1.3, 0, 0,
     20},
    {"FR207", "fr207", "SS", "Fast-recovery silicon rectifier diode", 1000, 2, 70, 12, 2, 1.3, 0, 0,
     20},
    {"SB560", "sb560", "SS", "Schottky barrier rectifier diode", 60, 5, 150, 30, 5, 0.7, 0, 0, 20},
    {"UF4004", "uf4004", "SS", "Ultrafast-recovery silicon rectifier diode", 400, 1, 30, 6, 1, 1.0,
     0, 0, 20},
    {"UF4007", "uf4007", "SS", "Ultrafast-recovery silicon rectifier diode", 1000, 1, 30, 6, 1, 1.7,
     0, 0, 20},
    {"UF5408", "uf5408", "SS", "Ultrafast-recovery silicon rectifier diode", 1000, 3, 150, 18, 3,
     1.7, 0, 0, 20},
};

// Independent of the locale, unlike printf, so the decimal separator is a point everywhere. Digits
// counts significant digits and trailing zeros are dropped: 0.2 / 20^1.5 gives "0.00223607" and
// 1.0 gives "1". to_chars writes no terminating null, hence the string built up to End.
std::string Fmt(double Value, int Digits = 6) {
    char Buffer[64];
    const auto [End, Ec] =
        std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::general, Digits);
    return Ec == std::errc() ? std::string(Buffer, End) : std::string("?");
}

// The 1N5817 row, which has a second point, ends in "20 V, 1 A. Fitted to 0.45 V at 1 A and 0.75 V
// at 3 A."
std::string Description(const TRectFigures& F) {
    std::string Text = std::string(F.Kind) + ", " + Fmt(F.Vrrm) + " V, " + Fmt(F.Rated) + " A";
    Text += ". Fitted to " + Fmt(F.V1) + " V at " + Fmt(F.I1) + " A";
    if (F.I2 > 0) Text += " and " + Fmt(F.V2) + " V at " + Fmt(F.I2) + " A";
    return Text + ".";
}

std::string Readme() {
    std::string R;
    R += "# Shipped rectifiers\n\n";
    R += "Every `.rect` file in this folder describes one rectifier. The files and this page are\n"
         "written by `rplx2-rectgen` (sources in `rectifiers/tools/`) from the table of figures\n"
         "in `RectifierFigures.cpp`; after changing that table run\n"
         "`rplx2-rectgen data/rectifiers` and commit what it writes.\n\n";
    // This formula is the forward branch of TRectLaw::RectV in words; a change to one needs the
    // same change in the other.
    R += "## The law\n\n"
         "A forward current I through a rectifier drops\n\n"
         "    V = I * dres + (I / vfac)^(1 / vlaw)\n\n"
         "so the law part alone passes I = vfac * Vd^vlaw. `vpiv` is the peak inverse voltage,\n"
         "`ipks` the surge current (IFSM) and `ipkr` the repetitive peak current (IFRM); the\n"
         "simulation warns when a run passes them.\n\n";
    // The formulas are typed text that repeats what FitRectifier computes; only SingleDres is
    // filled in from the code. Keep the two in step by hand.
    R += "## How the figures become numbers\n\n"
         "Solid-state parts (type SS), vlaw = 20:\n\n"
         "- The drop is the maximum forward voltage VF that the part's datasheet states at its\n"
         "  test current, so the model errs towards more drop than a typical part.\n"
         "- One point (I1, V1): dres = " +
         Fmt(SingleDres) +
         " ohm * 1 A / IF(AV) (a new entry's\n"
         "  series resistance scaled to the rated current), then\n"
         "  vfac = I1 / (V1 - I1 * dres)^vlaw.\n"
         "- Two points (I1, V1) and (I2, V2), where the datasheet states VF at two currents:\n"
         "  with r = I2 / I1 and q = r^(1 / vlaw), the law part at I1 is\n"
         "  a = (V2 - r * V1) / (q - r); dres = (V1 - a) / I1 and vfac = I1 / a^vlaw.\n"
         "- vpiv = VRRM; ipks = IFSM (8.3 ms half sine). These datasheets state no IFRM, so\n"
         "  ipkr = 6 * IF(AV), the ratio of a new entry (6 A for a 1 A part).\n\n"
         "Valve rectifiers (type VT), vlaw = 1.5 (the three-halves power law of a diode):\n\n"
         "- The drop is the tube voltage drop per plate at the stated plate current from the\n"
         "  type's published data; dres = 0 and vfac = I1 / V1^1.5.\n"
         "- vpiv = peak inverse plate voltage; ipkr = peak plate current per plate;\n"
         "  ipks = 4 * peak plate current, a surge figure of the order of the hot-switching\n"
         "  transient ratings that some types publish.\n\n"
         "The figures are readings of the published data for each type (\"datasheet\" below);\n"
         "parts of other makers differ a little, so check them against the datasheet of the part\n"
         "in your equipment.\n\n";
    R += "## Files\n\n"
         "| file | name | type | kind | drop at current | second point | PIV (V) | IFSM (A) | "
         "IFRM (A) | source | vlaw | vfac | dres (ohm) |\n"
         "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const TRectFigures& F : RectifierFigures()) {
        const TXMLRectEntry E = FitRectifier(F);
        // The cells must follow the order of the thirteen headings above, or figures land under
        // the wrong title.
        R += "| " + std::string(F.FileStem) + ".rect | " + F.Name + " | " + F.Type + " | " +
             F.Kind + " | " + Fmt(F.V1) + " V at " + Fmt(F.I1) + " A | " +
             (F.I2 > 0 ? Fmt(F.V2) + " V at " + Fmt(F.I2) + " A" : std::string("-")) + " | " +
             Fmt(F.Vrrm) + " | " + Fmt(F.Ifsm) + " | " + Fmt(F.Ifrm) + " | datasheet | " +
             Fmt(E.vlaw) + " | " + Fmt(E.vfac) + " | " + Fmt(E.dres) + " |\n";
    }
    // Both worked results are computed here, but their inputs stand once in the text and again in
    // the pow calls, so change them together. The second comes to about 4.72.
    R += "\n## Adding your own\n\n"
         "Copy a file of the same kind into your rectifier folder under a new file name ending\n"
         "in `.rect`, give it a new `name`, and set the numbers from your part's datasheet by the\n"
         "formulas above. For example a valve dropping 20 V at 0.2 A gets\n"
         "vfac = 0.2 / 20^1.5 = " +
         Fmt(0.2 / std::pow(20.0, 1.5)) +
         "; a diode dropping 1 V at\n"
         "2 A with dres = 0.021 gets vfac = 2 / (1 - 2 * 0.021)^20 = " +
         Fmt(2 / std::pow(1 - 2 * 0.021, 20.0)) +
         ".\n"
         "Numbers use \".\" as the decimal separator whatever your locale. `vlaw`, `vfac` and\n"
         "`ipks` must be positive; a file that breaks a rule is left out of the library.\n";
    return R;
}

} // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const TRectFigures> RectifierFigures() {
    return Figures;
}

// Finds dres and vfac from the row's points and copies the ratings as they are. Raises when the
// figures give no usable law, so a bad row stops the generator instead of producing a file.
TXMLRectEntry FitRectifier(const TRectFigures& F) {
    TXMLRectEntry E(F.Name);
    E.description = Description(F);
    // Replaces the current time set by the constructor, which would otherwise make the files
    // differ from one run to the next.
    E.creationdate = ShippedCreationDate;
    E.type = F.Type;
    E.vlaw = F.Vlaw;
    E.vpiv = F.Vrrm;
    E.ipks = F.Ifsm;
    E.ipkr = F.Ifrm;
    // An I2 of 0 marks a row with a single point.
    if (F.I2 > 0) {
        const double Ratio = F.I2 / F.I1;
        const double Q = std::pow(Ratio, 1 / F.Vlaw);
        // With a the law part at I1, V1 = I1 * dres + a and V2 = Ratio * I1 * dres + Q * a; taking
        // Ratio * V1 from V2 removes dres. For the 1N5817, Ratio is 3 and Q = 3^(1/20) = 1.0565,
        // so a = (0.75 - 1.35) / (1.0565 - 3) = 0.3087 V and dres = 0.1413 ohm. The two currents
        // must differ, or the divisor is zero.
        const double LawDrop = (F.V2 - Ratio * F.V1) / (Q - Ratio);
        E.dres = (F.V1 - LawDrop) / F.I1;
        E.vfac = F.I1 / std::pow(LawDrop, F.Vlaw);
    } else {
        // One point cannot settle two unknowns, so dres is fixed first. Dividing by the rated
        // current gives solid-state parts the same resistive drop at their rating; other types get
        // none.
        E.dres = std::string_view(F.Type) == "SS" ? SingleDres / F.Rated : 0;
        // What dres leaves of V1 is the law part, so V1 must exceed I1 * dres. For the EZ81, dres
        // is 0 and vfac = 0.15 / 20^1.5, about 0.00168.
        E.vfac = F.I1 / std::pow(F.V1 - F.I1 * E.dres, F.Vlaw);
    }
    // Written as negated comparisons so that NaN fails too. A negative dres arises when the second
    // voltage rises less than the law alone would: for the 1N5817, V2 below 1.0565 * 0.45 = 0.475
    // V.
    if (!(E.dres >= 0) || !(E.vfac > 0) || !std::isfinite(E.vfac))
        throw std::runtime_error(std::string("No fit for ") + F.Name);
    return E;
}

// Writes over files of the same name but removes none, so the file of a row taken out of the table
// stays in the folder. A row without a fit ends the run with the earlier files already written and
// the README untouched.
void WriteRectifierFolder(const std::filesystem::path& Folder) {
    std::filesystem::create_directories(Folder);
    for (const TRectFigures& F : RectifierFigures()) {
        TXMLRectEntry E = FitRectifier(F);
        // The path has to be in the entry before SaveToFile, which receives nothing else.
        E.FileName = (Folder / (std::string(F.FileStem) + ".rect")).string();
        SaveToFile(E);
    }
    const std::filesystem::path ReadmePath = Folder / "README.md";
    // Binary mode keeps the line ends as a bare newline on Windows too.
    std::ofstream Out(ReadmePath, std::ios::binary | std::ios::trunc);
    Out << Readme();
    // Closing flushes the buffer, and only then does a late write error show in the stream state.
    // The one test below therefore covers opening, writing and closing.
    Out.close();
    if (!Out) throw std::runtime_error("Unable to save " + ReadmePath.string());
}
