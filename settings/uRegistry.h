// The per-user settings store: typed getters with fixed defaults and setters that write at
// once. Nothing is cached; every getter reads the store.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class QSettings;

// Widest results table a stored TableWidth may ask for, in pixels.
constexpr int32_t MaxTableWidth = 10000;

// Getters range-check what they read: a value its users cannot work with (a mains frequency
// other than 50, 60 or 400, an accuracy outside 0..2, a negative width, a non-finite number)
// reads as the default. A setter that cannot write raises "Unable to write the setting <name>";
// one that sets the value the store holds already leaves the file as it is.
class TOptions {
public:
    // ScreenSize gives the primary screen's size in pixels, which the window placement
    // defaults follow; without it the screen is taken as 1024 x 768.
    explicit TOptions(std::function<std::pair<int, int>()> ScreenSize = {});

    int32_t Accuracy() const;
    void SetAccuracy(int32_t Value);
    bool AllowWarnings() const;
    void SetAllowWarnings(bool Value);
    bool AutoSimulate() const;
    void SetAutoSimulate(bool Value);
    bool AutoTableWidth() const;
    void SetAutoTableWidth(bool Value);
    bool DualAxis() const;
    void SetDualAxis(bool Value);
    int32_t SimulationFrequency() const;
    void SetSimulationFrequency(int32_t Value);
    int32_t RectifierLeak() const;
    void SetRectifierLeak(int32_t Value);
    bool SoftStart() const;
    void SetSoftStart(bool Value);
    int32_t SimulationTime() const;
    void SetSimulationTime(int32_t Value);
    int32_t SimulationSkip() const;
    void SetSimulationSkip(int32_t Value);
    int32_t TableWidth() const;
    void SetTableWidth(int32_t Value);
    int32_t ScreenLeft() const;
    void SetScreenLeft(int32_t Value);
    int32_t ScreenTop() const;
    void SetScreenTop(int32_t Value);
    int32_t ScreenWidth() const;
    void SetScreenWidth(int32_t Value);
    int32_t ScreenHeight() const;
    void SetScreenHeight(int32_t Value);
    int32_t ScreenState() const;
    void SetScreenState(int32_t Value);
    bool WindowMax() const;
    void SetWindowMax(bool Value);
    bool WizardRun() const;
    void SetWizardRun(bool Value);
    double SrcVPri() const;
    void SetSrcVPri(double Value);
    double SrcVSec() const;
    void SetSrcVSec(double Value);
    double SrcRPri() const;
    void SetSrcRPri(double Value);
    double SrcRSec() const;
    void SetSrcRSec(double Value);
    double OLVCRMSV() const;
    void SetOLVCRMSV(double Value);
    double OLVCRMSA() const;
    void SetOLVCRMSA(double Value);
    double OLVCReg() const;
    void SetOLVCReg(double Value);

    // Recent design files, most recent first, at most eight.
    QStringList RecentFiles() const;
    void AddRecentFile(const QString& FileName);

    // Where a failed write goes instead of being raised; the designer shows it and goes on
    // with the values in memory. Unset, a setter raises.
    std::function<void(const std::string& Message)> WriteFailed;

    // The file of the store, named without opening it (a named pipe there would never answer).
    static QString StoreFileName();

    // The raw kinds of the store, exposed for the tests of the reading rules.
    int32_t ReadInteger(const QString& Name, int32_t Default) const;
    bool ReadBool(const QString& Name, bool Default) const;
    double ReadReal(const QString& Name, double Default) const;
    QString ReadText(const QString& Name, bool& Found) const;
    void WriteInteger(const QString& Name, int32_t Value);
    void WriteBool(const QString& Name, bool Value);
    void WriteReal(const QString& Name, double Value);
    void WriteText(const QString& Name, const QString& Value);

private:
    std::function<std::pair<int, int>()> ScreenSize;
    // A store object kept open for the lifetime of the options: it keeps the parsed file in
    // QSettings' shared cache, so a getter rereads the file only when it changed on disk
    // instead of parsing a large store anew for every value.
    std::shared_ptr<QSettings> Held;
};

// The process-wide settings object.
extern TOptions* Options;
