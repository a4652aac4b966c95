// Result figures as a Qt table model: a line per run of a sweep (or per result of a run), a
// few leading text columns, then a column per figure of every result shown, as the figure
// table lists them. The sweep dialog's table is a view of it.
#pragma once

#include "uRunResults.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TFigureModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TLine {
        QStringList Leading;
        // One per result shown, in the order of the results; empty where the line has no
        // figures of it (a run that did not complete).
        std::vector<std::optional<TResultRow>> Rows;
    };
    // The text of a figure a row carries.
    using TCellText = std::function<QString(double Value, TFigure Figure)>;

    explicit TFigureModel(TCellText CellText, QObject* Parent = nullptr);

    // Replaces the whole table: the leading headers, the results and the figures each one
    // shows (headed "<caption> <figure>"), and the lines.
    void Set(QStringList LeadingHeaders, std::vector<TResultKey> Results,
             std::vector<TFigure> Figures, std::vector<TLine> Lines);

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;

    // The number behind a figure cell (NaN for none), under ValueRole.
    static constexpr int ValueRole = Qt::UserRole;
    // The result and the figure of a column; an empty key for a leading column.
    TResultKey ResultOf(int Column) const;
    std::optional<TFigure> FigureOf(int Column) const;

private:
    TCellText CellText;
    QStringList Leading;
    std::vector<TResultKey> Results;
    std::vector<TFigure> Figures;
    std::vector<TLine> Lines;
    // The figure behind a cell, NaN where the line carries none.
    double Value(int Row, int Column) const;
};
