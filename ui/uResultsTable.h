// The results table: a row per trace caption in natural order, a tick box to plot it and the
// statistics of its trace. It knows nothing of the chain; it is handed captions and numbers.
#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <functional>

class TResultsTable : public QTreeWidget {
    Q_OBJECT
public:
    explicit TResultsTable(QWidget* Parent = nullptr);

    // The order of the rows: numbers inside captions compare by value (I(C2) < I(C10)).
    static bool NaturalLess(const QString& A, const QString& B);

    // Captions of the ticked rows, sorted.
    QStringList TickedCaptions() const;
    // Replaces every row by Captions in natural order, ticking those in Ticked; signals nothing.
    void SetRows(QStringList Captions, const QStringList& Ticked);
    // Min, Max, Diff, Mean and RMS of a row; signals nothing.
    void SetStats(int Row, const double (&Values)[5]);

    void SetInitialColumnWidths();
    // Sizes every column to its texts; gives the width the whole table needs for them, and
    // the width its caption column alone needs, both with room for a vertical scroll bar when
    // the rows do not fit.
    void FitColumns(int& Total, int& Captions);

    // The user ticked or unticked a row.
    std::function<void(int Row, const QString& Caption, bool Ticked)> OnTick;
    // The user moved the focus into the table.
    std::function<void()> OnUserFocus;

protected:
    void focusInEvent(QFocusEvent* Event) override;
};
