/*
 * Maps the flat columns of a Qt table onto leading texts followed by one block of figure columns
 * per result. Set swaps all four lists at once, and the counts, headers and cells are derived from
 * them on demand. ResultOf and FigureOf split a column number; Value joins that with a row's
 * optional results, and data turns the number into text through CellText.
 */
#include "uFigureModel.h"

#include <cmath>

TFigureModel::TFigureModel(TCellText ACellText, QObject* Parent)
    : QAbstractTableModel(Parent), CellText(std::move(ACellText)) {}

void TFigureModel::Set(QStringList LeadingHeaders, std::vector<TResultKey> AResults,
                       std::vector<TFigure> AFigures, std::vector<TLine> ALines) {
    beginResetModel();
    Leading = std::move(LeadingHeaders);
    Results = std::move(AResults);
    Figures = std::move(AFigures);
    Lines = std::move(ALines);
    endResetModel();
}

int TFigureModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Lines.size());
}

int TFigureModel::columnCount(const QModelIndex& Parent) const {
    if (Parent.isValid()) return 0;
    return static_cast<int>(Leading.size() + Results.size() * Figures.size());
}

TResultKey TFigureModel::ResultOf(int Column) const {
    const int F = static_cast<int>(Figures.size());
    const int K = Column - static_cast<int>(Leading.size());
    // With 2 leading columns and 3 figures, column 6 gives K = 4, so result 4 / 3 = 1 and, in
    // FigureOf, figure 4 % 3 = 1. Leading columns make K negative, and F is tested before it
    // divides.
    if (K < 0 || F == 0 || K / F >= static_cast<int>(Results.size())) return {};
    return Results[static_cast<size_t>(K / F)];
}

std::optional<TFigure> TFigureModel::FigureOf(int Column) const {
    const int F = static_cast<int>(Figures.size());
    const int K = Column - static_cast<int>(Leading.size());
    if (K < 0 || F == 0 || K / F >= static_cast<int>(Results.size())) return std::nullopt;
    return Figures[static_cast<size_t>(K % F)];
}

double TFigureModel::Value(int Row, int Column) const {
    const std::optional<TFigure> Figure = FigureOf(Column);
    if (!Figure || Row < 0 || Row >= rowCount()) return NAN;
    const int F = static_cast<int>(Figures.size());
    const auto R = static_cast<size_t>((Column - static_cast<int>(Leading.size())) / F);
    const TLine& Line = Lines[static_cast<size_t>(Row)];
    // A line may hold fewer rows than there are results, or an empty one; both read as NaN, which
    // data shows as blank text.
    if (R >= Line.Rows.size() || !Line.Rows[R] || !HasFigure(*Line.Rows[R], *Figure)) return NAN;
    return FigureValue(*Line.Rows[R], *Figure);
}

QVariant TFigureModel::data(const QModelIndex& Index, int Role) const {
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int Row = Index.row(), Column = Index.column();
    const bool IsLeading = Column < static_cast<int>(Leading.size());
    switch (Role) {
    case Qt::DisplayRole: {
        if (IsLeading) return Lines[static_cast<size_t>(Row)].Leading.value(Column);
        const double V = Value(Row, Column);
        // A finite value proves that FigureOf found a figure, so the dereference holds.
        return std::isfinite(V) ? CellText(V, *FigureOf(Column)) : QString();
    }
    case ValueRole:
        return IsLeading ? QVariant() : QVariant(Value(Row, Column));
    default:
        return {};
    }
}

QVariant TFigureModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole) return {};
    if (Orientation == Qt::Vertical) return Section + 1;
    // This range test also keeps the dereference of FigureOf below valid.
    if (Section < 0 || Section >= columnCount()) return {};
    if (Section < static_cast<int>(Leading.size())) return Leading[Section];
    return QString::fromStdString(ResultOf(Section).Caption() + " " +
                                  FigureInfo(*FigureOf(Section)).Name);
}
