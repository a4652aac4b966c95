#include "uRegistry.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

TOptions* Options = nullptr;

namespace {
// One store object per call, so that nothing is cached between calls.
QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Corvane", "RPLX2");
}

// An organisation no one uses: a store object for it names the folders the real store is read
// from (QSettings::setPath included) without reading any file of ours.
const QString ProbeName = QStringLiteral("RPLX2 settings folder probe");

// The files the store reads, in QSettings' order: the user's file of the program, the user's
// file of the organisation, then the same in each system folder.
QStringList StoreFiles() {
    QStringList Folders;
    QString Extension;
    for (const QSettings::Scope Scope : {QSettings::UserScope, QSettings::SystemScope}) {
        const QString Probe =
            QSettings(QSettings::NativeFormat, Scope, ProbeName, ProbeName).fileName();
        const qsizetype At = Probe.lastIndexOf(ProbeName);
        if (At < 0) continue;
        Extension = Probe.mid(At + ProbeName.size());
        // <folder>/<probe>/<probe><extension>
        Folders.append(QFileInfo(QFileInfo(Probe).path()).path());
    }
    // The further system folders of the XDG rule.
    QStringList System = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!System.isEmpty()) System.removeFirst();
    Folders += System;
    QStringList Files;
    for (const QString& Folder : std::as_const(Folders))
        for (const QString& Name : {QStringLiteral("/Corvane/RPLX2"), QStringLiteral("/Corvane")})
            Files.append(Folder + Name + Extension);
    return Files;
}

// Whether every file the store reads is a regular file or absent, links followed. QSettings
// opens them itself: a named pipe would keep it waiting for ever, and its save renames a new
// regular file over a device node.
bool StoreFilesAreFiles() {
    for (const QString& File : StoreFiles()) {
        std::error_code Ec;
        const std::filesystem::file_status Kind =
            std::filesystem::status(QFile::encodeName(File).toStdString(), Ec);
        if (std::filesystem::exists(Kind) && !std::filesystem::is_regular_file(Kind)) return false;
    }
    return true;
}

using TFailed = std::function<void(const std::string&)>;

void Report(const TFailed& Failed, const QString& Name) {
    const std::string Message = "Unable to write the setting " + Name.toStdString();
    if (Failed)
        Failed(Message);
    else
        throw std::runtime_error(Message);
}

void Check(const TFailed& Failed, QSettings& S, const QString& Name) {
    S.sync();
    if (S.status() != QSettings::NoError) Report(Failed, Name);
}

// A value read from a store that is safe to open; nothing when it is not.
QVariant Value(const QString& Name) {
    if (!StoreFilesAreFiles()) return QVariant();
    return Store().value(Name);
}

// Whether the store holds Value under Name already, as the value of the same kind it reads
// back as: a text store gives an integer back as its decimal text.
bool Holds(QSettings& S, const QString& Name, const QVariant& Value) {
    const QVariant Stored = S.value(Name);
    if (!Stored.isValid()) return false;
    if (Value.typeId() == QMetaType::Int && Stored.typeId() == QMetaType::QString)
        return Stored.toString() == QString::number(Value.toInt());
    return Stored.typeId() == Value.typeId() && Stored == Value;
}

// Writes Value unless the store's files are not files, which are left alone. A value the store
// holds already is not written again: every write rewrites the whole file, and the designer
// sets every option it has just read when it starts.
void Write(const TFailed& Failed, const QString& Name, const QVariant& Value) {
    if (!StoreFilesAreFiles()) return Report(Failed, Name);
    QSettings S = Store();
    if (S.status() == QSettings::NoError && Holds(S, Name, Value)) return;
    S.setValue(Name, Value);
    Check(Failed, S, Name);
}
} // namespace

TOptions::TOptions(std::function<std::pair<int, int>()> AScreenSize)
    : ScreenSize(std::move(AScreenSize)) {
    if (!ScreenSize) ScreenSize = [] { return std::pair{1024, 768}; };
    // Opening creates the key; a store that cannot be written shows up at the first setter.
    if (StoreFilesAreFiles())
        Held = std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Corvane",
                                           "RPLX2");
}

int32_t TOptions::ReadInteger(const QString& Name, int32_t Default) const {
    const QVariant V = Value(Name);
    if (!V.isValid()) return Default;
    // A text store keeps numbers as text; anything that is not a whole 32-bit number is the
    // wrong kind.
    if (V.typeId() == QMetaType::QByteArray) return Default;
    bool Ok = false;
    const qlonglong N = V.toString().trimmed().toLongLong(&Ok);
    if (!Ok || N < INT32_MIN || N > INT32_MAX) return Default;
    return static_cast<int32_t>(N);
}

bool TOptions::ReadBool(const QString& Name, bool Default) const {
    const QVariant V = Value(Name);
    if (!V.isValid()) return Default;
    if (V.typeId() == QMetaType::Bool) return V.toBool();
    if (V.typeId() == QMetaType::QString) {
        const QString T = V.toString().trimmed();
        if (T == "true") return true;
        if (T == "false") return false;
    }
    const int32_t N = ReadInteger(Name, Default ? 1 : 0);
    return N != 0;
}

double TOptions::ReadReal(const QString& Name, double Default) const {
    const QVariant V = Value(Name);
    if (!V.isValid() || V.typeId() != QMetaType::QByteArray) return Default;
    const QByteArray B = V.toByteArray();
    if (B.size() != 8) return Default;
    // Eight raw little-endian bytes of an IEEE double.
    uint64_t Bits = 0;
    for (int i = 7; i >= 0; --i)
        Bits = (Bits << 8) | static_cast<uint8_t>(B[i]);
    double D;
    std::memcpy(&D, &Bits, 8);
    return D;
}

QString TOptions::ReadText(const QString& Name, bool& Found) const {
    const QVariant V = Value(Name);
    Found = V.isValid() && V.typeId() == QMetaType::QString;
    return Found ? V.toString() : QString();
}

void TOptions::WriteInteger(const QString& Name, int32_t Value) {
    Write(WriteFailed, Name, Value);
}

// Stored as 1 or 0, which ReadBool takes through its whole-number branch.
void TOptions::WriteBool(const QString& Name, bool Value) {
    WriteInteger(Name, Value ? 1 : 0);
}

void TOptions::WriteReal(const QString& Name, double Value) {
    uint64_t Bits;
    std::memcpy(&Bits, &Value, 8);
    QByteArray B(8, '\0');
    for (int i = 0; i < 8; ++i)
        B[i] = static_cast<char>((Bits >> (8 * i)) & 0xFF);
    Write(WriteFailed, Name, B);
}

void TOptions::WriteText(const QString& Name, const QString& Value) {
    Write(WriteFailed, Name, Value);
}

// Each getter keeps only values its users can work with; anything else gives the default.
#define RPLX2_INT(Name, Default, Legal)                                                            \
    int32_t TOptions::Name() const {                                                               \
        const int32_t V = ReadInteger(#Name, Default);                                             \
        return (Legal) ? V : (Default);                                                            \
    }                                                                                              \
    void TOptions::Set##Name(int32_t Value) {                                                      \
        WriteInteger(#Name, Value);                                                                \
    }
#define RPLX2_BOOL(Name, Default)                                                                  \
    bool TOptions::Name() const {                                                                  \
        return ReadBool(#Name, Default);                                                           \
    }                                                                                              \
    void TOptions::Set##Name(bool Value) {                                                         \
        WriteBool(#Name, Value);                                                                   \
    }
#define RPLX2_REAL(Name, Default, Legal)                                                           \
    double TOptions::Name() const {                                                                \
        const double V = ReadReal(#Name, Default);                                                 \
        return std::isfinite(V) && (Legal) ? V : (Default);                                        \
    }                                                                                              \
    void TOptions::Set##Name(double Value) {                                                       \
        WriteReal(#Name, Value);                                                                   \
    }

// V in these conditions is the local variable of the generated getter. The setters do not apply
// them: SetAccuracy(3) stores 3, and Accuracy() then returns 1.
RPLX2_INT(Accuracy, 1, V >= 0 && V <= 2)
RPLX2_BOOL(AllowWarnings, true)
RPLX2_BOOL(AutoSimulate, false)
RPLX2_BOOL(AutoTableWidth, false)
RPLX2_BOOL(DualAxis, true)
RPLX2_INT(SimulationFrequency, 60, V == 50 || V == 60 || V == 400)
// The main window checks this one itself and reports an illegal value.
RPLX2_INT(RectifierLeak, 6, true)
RPLX2_BOOL(SoftStart, false)
RPLX2_INT(SimulationTime, 1000, V >= 10 && V <= 30000)
RPLX2_INT(SimulationSkip, 0, V >= 0 && V <= 1000)
RPLX2_INT(TableWidth, 100, V >= 0 && V <= MaxTableWidth)
// The main window moves the placement onto a screen; only a size must make sense here.
RPLX2_INT(ScreenLeft, ScreenSize().first / 8, true)
RPLX2_INT(ScreenTop, ScreenSize().second / 8, true)
RPLX2_INT(ScreenWidth, ScreenSize().first * 3 / 4, V > 0)
RPLX2_INT(ScreenHeight, ScreenSize().second * 3 / 4, V > 0)
RPLX2_INT(ScreenState, 0, V >= 0 && V <= 2)
RPLX2_BOOL(WindowMax, false)
RPLX2_BOOL(WizardRun, false)
RPLX2_REAL(SrcVPri, 240, V > 0)
RPLX2_REAL(SrcVSec, 333, V > 0)
RPLX2_REAL(SrcRPri, 5, V >= 0)
RPLX2_REAL(SrcRSec, 25, V >= 0)
RPLX2_REAL(OLVCRMSV, 10, V > 0)
RPLX2_REAL(OLVCRMSA, 1, V > 0)
RPLX2_REAL(OLVCReg, 5, V >= 0)

QString TOptions::StoreFileName() {
    return StoreFiles().value(0);
}

QStringList TOptions::RecentFiles() const {
    // The first missing or empty slot ends the list, so names stored after a gap are not seen.
    QStringList List;
    for (int i = 0; i < 8; ++i) {
        bool Found = false;
        const QString F = ReadText("RecentFile" + QString::number(i), Found);
        if (!Found || F.isEmpty()) break;
        List.append(F);
    }
    return List;
}

void TOptions::AddRecentFile(const QString& FileName) {
    QStringList List = RecentFiles();
    for (int i = 0; i < List.size(); ++i)
        if (List[i].compare(FileName, Qt::CaseInsensitive) == 0) {
            List.removeAt(i);
            break;
        }
    while (List.size() >= 8)
        List.removeLast();
    List.prepend(FileName);
    // One write of the store for the whole list: each write rewrites the whole file.
    const QString First = "RecentFile0";
    if (!StoreFilesAreFiles()) return Report(WriteFailed, First);
    QSettings S = Store();
    for (int i = 0; i < 8; ++i)
        S.setValue("RecentFile" + QString::number(i), i < List.size() ? List[i] : QString());
    Check(WriteFailed, S, First);
}
