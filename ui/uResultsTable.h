// The results table: a row per result in the natural order of its caption, a tick box to plot
// it and the statistics of its trace. It knows nothing of the chain; it is handed the results'
// keys and numbers, and every row keeps its key beside the caption it shows.
#pragma once

#include "uRunResults.h"

#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <vector>

class TResultsTable : public QTreeWidget {
    Q_OBJECT
public:
    explicit TResultsTable(QWidget* Parent = nullptr);

    // The order of the rows: numbers inside captions compare by value (I(C2) < I(C10)).
    static bool NaturalLess(const QString& A, const QString& B);

    // Captions of the ticked rows, sorted; their keys in the same order.
    QStringList TickedCaptions() const;
    std::vector<TResultKey> TickedKeys() const;
    // Replaces every row by a row per key, in natural order of the captions, ticking those
    // whose caption is in Ticked; signals nothing.
    void SetRows(std::vector<TResultKey> Keys, const QStringList& Ticked);
    // The result a row shows; an empty key for a row that is not there.
    TResultKey Key(int Row) const;
    static TResultKey KeyOf(const QTreeWidgetItem* Item);
    // Where a row keeps its key: the element's name and whether it is the current.
    static constexpr int ElementRole = Qt::UserRole;
    static constexpr int CurrentRole = Qt::UserRole + 1;
    // Min, Max, Diff, Mean and RMS of a row; signals nothing.
    void SetStats(int Row, const double (&Values)[5]);
    // A row without figures: every statistic and the Power cell empty, Why ("cancelled") in
    // the Min cell and Tip on every cell; signals nothing.
    void SetNoFigures(int Row, const QString& Why, const QString& Tip);

    static constexpr int ColumnCount = 1 + static_cast<int>(SweepFigures.size());
    static constexpr int PowerColumn = ColumnCount - 1;
    static_assert(SweepFigures.back() == TFigure::Power && TraceFigures.size() == 5);
    static const QString PowerHeaderTip;
    // What a row's Power cell holds: nothing (voltage rows), the element's mean power in
    // watts (current rows), or the transformer's volt-amperes, marked "VA" (its voltage row).
    enum class TPowerCell { None, Power, VoltAmperes };
    void SetPower(int Row, TPowerCell Kind, double Value);

    void SetInitialColumnWidths();
    // Sizes every column to its texts; gives the width the whole table needs for them, and
    // the width its caption column alone needs, both with room for a vertical scroll bar when
    // the rows do not fit.
    void FitColumns(int& Total, int& Captions);

    // The user ticked or unticked a row.
    std::function<void(int Row, const TResultKey& Key, bool Ticked)> OnTick;
    // The user moved the focus into the table.
    std::function<void()> OnUserFocus;

    // Every row as tab-separated text under a header line, as spreadsheets paste it: the
    // figures as plain numbers in full precision, the Power column split into watts and a
    // transformer's volt-amperes so that each column holds one unit; the text of a row
    // without figures as shown.
    QString CopyText() const;
    // CopyText to the clipboard (the Copy key, and Edit > Copy).
    void CopyToClipboard() const;
    // The number a figure's cell holds beside its engineering text.
    static constexpr int ValueRole = Qt::UserRole + 2;
    // Whether the Power cell holds volt-amperes rather than watts.
    static constexpr int VoltAmperesRole = Qt::UserRole + 3;

protected:
    bool event(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
};
