/*
 * Turns the traces recorded in a circuit's elements into sorted result rows and writes those rows
 * as CSV text. ResultRows makes a voltage and a current row per element name and, if asked, fills
 * in statistics, power and volt-amperes; NaturalLess then orders them by caption. The CSV
 * functions append to a string, which the save functions hand to SaveFileSafely in one piece. Rows
 * point to elements and don't own them, so the elements have to stay alive while traces are
 * written.
 */
#include "uRunResults.h"

#include "uCoreBlocks.h"
#include "uFormat.h"
#include "uSafeSave.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace {

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

} // namespace

bool NaturalLess(std::string_view A, std::string_view B) {
    size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            size_t Ei = i, Ej = j;
            while (Ei < A.size() && IsDigit(A[Ei]))
                ++Ei;
            while (Ej < B.size() && IsDigit(B[Ej]))
                ++Ej;
            // Leading zeros aside, the longer run is the larger number.
            size_t Si = i, Sj = j;
            // The last digit always stays, so "0" and "00" both keep one digit and compare as
            // zero.
            while (Si + 1 < Ei && A[Si] == '0')
                ++Si;
            while (Sj + 1 < Ej && B[Sj] == '0')
                ++Sj;
            // C2 against C10: one digit against two, so C2 comes first without the number being
            // converted, and a long run of digits can't overflow.
            if (Ei - Si != Ej - Sj) return Ei - Si < Ej - Sj;
            for (size_t k = 0; k < Ei - Si; ++k)
                if (A[Si + k] != B[Sj + k]) return A[Si + k] < B[Sj + k];
            // Equal numbers with different zeros still need an order: C1 goes before C01, one
            // digit against two.
            if (Ei - i != Ej - j) return Ei - i < Ej - j;
            i = Ei;
            j = Ej;
            continue;
        }
        if (A[i] != B[j])
            return static_cast<unsigned char>(A[i]) < static_cast<unsigned char>(B[j]);
        ++i;
        ++j;
    }
    // A text that is the beginning of the other comes first; equal texts give false, as the sort
    // requires.
    return A.size() - i < B.size() - j;
}

std::string TResultKey::Caption() const {
    if (Element.empty()) return {};
    return (Current ? "I(" : "V(") + Element + ")";
}

std::optional<TResultKey> ParseResultName(std::string_view Text) {
    // At least four characters, so "V()" is refused; "V(C1)" has five, and substr(2, 2) yields C1.
    const bool Shape = Text.size() > 3 && (Text[0] == 'V' || Text[0] == 'I') && Text[1] == '(' &&
                       Text.back() == ')';
    if (!Shape) return std::nullopt;
    return TResultKey{std::string(Text.substr(2, Text.size() - 3)), Text[0] == 'I'};
}

std::vector<TResultRow> ResultRows(const TBlocks& Blocks, bool WithStatistics) {
    std::vector<std::string> Names;
    Blocks.GetElementNames(Names);
    std::vector<TResultRow> Rows;
    Rows.reserve(2 * Names.size());
    for (const std::string& Name : Names) {
        const TElement* E = Blocks.FindElement(Name);
        if (!E) throw std::runtime_error("Element " + Name + " not found");
        // The loop below adds voltage, then current, so First and First + 1 name this element's
        // two rows until the sort moves them.
        const size_t First = Rows.size();
        for (const bool Current : {false, true}) {
            TResultRow R;
            R.Key = {Name, Current};
            R.Caption = R.Key.Caption();
            R.Element = E;
            R.Current = Current;
            R.Samples = E->SampleCount;
            if (WithStatistics) {
                if (Current) {
                    Blocks.GetCurrentStats(Name, nullptr, R.Min, R.Max, R.Diff, R.Mean, R.RMS);
                    R.HasPower = true;
                    R.Power = E->MeanPower();
                } else {
                    Blocks.GetVoltageStats(Name, nullptr, R.Min, R.Max, R.Diff, R.Mean, R.RMS);
                }
            }
            Rows.push_back(std::move(R));
        }
        if (WithStatistics && E->Kind == TElementKind::ekTransformer) {
            Rows[First].HasVA = true;
            Rows[First].VA = Rows[First].RMS * Rows[First + 1].RMS;
        }
    }
    // 'I' sorts before 'V', so the current rows precede the voltage rows.
    std::stable_sort(Rows.begin(), Rows.end(), [](const TResultRow& A, const TResultRow& B) {
        return NaturalLess(A.Caption, B.Caption);
    });
    return Rows;
}

std::string RunProgressText(double Time, double Step, double Percent) {
    char Buf[128];
    // Step comes in seconds: 0.000020833 is shown as 20.833uS.
    std::snprintf(Buf, sizeof Buf, "Time=%5.3f, Step=%5.3fuS, %3.0f%% done", Time, Step * 1000000,
                  Percent);
    return Buf;
}

void AppendStatisticsCsv(std::string& Out, const std::vector<TResultRow>& Rows) {
    Out += "Result,Min,Max,Diff,Mean,RMS,Samples,Power\n";
    for (const TResultRow& R : Rows) {
        Out += R.Caption;
        for (double V : {R.Min, R.Max, R.Diff, R.Mean, R.RMS}) {
            Out += ',';
            AppendDigits(Out, V);
        }
        Out += ',' + std::to_string(R.Samples) + ',';
        if (R.HasPower) AppendDigits(Out, R.Power);
        Out += '\n';
    }
}

void AppendTracesCsv(std::string& Out, const std::vector<TResultRow>& Rows) {
    Out += "Time";
    int32_t Lines = 0;
    for (const TResultRow& R : Rows) {
        Out += ',' + R.Caption;
        // The longest trace sets the line count; a shorter one leaves its cells empty but keeps
        // its commas.
        Lines = std::max(Lines, R.Element->SampleCount);
    }
    Out += '\n';
    for (int32_t i = 0; i < Lines; ++i) {
        // Every element records at the same instants; the first one holding the sample gives it.
        for (const TResultRow& R : Rows)
            if (i < R.Element->SampleCount) {
                AppendDigits(Out, R.Element->SampleT[i]);
                break;
            }
        for (const TResultRow& R : Rows) {
            Out += ',';
            if (i < R.Element->SampleCount)
                AppendDigits(Out, R.Current ? R.Element->SampleI[i] : R.Element->SampleV[i]);
        }
        Out += '\n';
    }
}

void SaveResultsCsv(const std::filesystem::path& Path, const std::vector<TResultRow>& Rows) {
    std::string Out;
    AppendStatisticsCsv(Out, Rows);
    Out += '\n';
    AppendTracesCsv(Out, Rows);
    SaveFileSafely(Path, Out);
}

void SaveTracesCsv(const std::filesystem::path& Path, const std::vector<TResultRow>& Rows) {
    std::string Out;
    AppendTracesCsv(Out, Rows);
    SaveFileSafely(Path, Out);
}
