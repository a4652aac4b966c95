/*
 * Shows the results as a flat table, one top-level item per result, and copies it as tab-separated
 * text. SetRows builds and sorts the rows first; the setters then fill cells by row index, so an
 * index holds only until the next SetRows. Each item carries its result key and the unrounded
 * figures in data roles beside the displayed text, and ticks, keys and copied numbers are read
 * back from the items. A tick leaves through OnTick, and the code that writes rows and figures
 * blocks the widget's signals so that its own changes are not reported as ticks.
 */
#include "uResultsTable.h"

#include "cIndicatorStyle.h"
#include "uFormat.h"
#include "uHelp.h"
#include "uRunResults.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>
#include <charconv>

const QString TResultsTable::PowerHeaderTip =
    "Mean power in watts over the reported time, the mean of v x i, on each element's "
    "current row I(...); the transformer's voltage row V(T...) shows its volt-amperes "
    "(Vrms x Irms, VA).";

namespace {
// Grid lines between the cells of the results table.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The cell is drawn first and the lines go over it, so a selection background does not hide
    // them. Only the right and bottom edges are drawn, since the left and upper neighbours supply
    // the other two. The painter is shared with the following cells, hence the save and restore of
    // its pen.
    void paint(QPainter* P, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        QStyledItemDelegate::paint(P, Option, Index);
        P->save();
        P->setPen(Option.palette.color(QPalette::Midlight));
        const QRect& R = Option.rect;
        P->drawLine(R.topRight(), R.bottomRight());
        P->drawLine(R.bottomLeft(), R.bottomRight());
        P->restore();
    }
};
} // namespace

TResultsTable::TResultsTable(QWidget* Parent) : QTreeWidget(Parent) {
    setObjectName("lvwCheckMarks");
    setColumnCount(ColumnCount);
    // The figures' columns are those of the sweep's table, named by the figure table; the
    // Power column shows a transformer's VA on its voltage row.
    QStringList Headers{"Result"};
    // SetStats fills columns 1 to 5 by position, and the panel passes Min, Max, Diff, Mean and
    // RMS, so the order of these headers has to agree with that.
    for (const TFigure F : SweepFigures)
        Headers << FigureInfo(F).Name;
    setHeaderLabels(Headers);
    for (int k = 1; k < ColumnCount; ++k)
        headerItem()->setTextAlignment(k, Qt::AlignRight | Qt::AlignVCenter);
    for (int k = 0; k < ColumnCount; ++k)
        setColumnWidth(k, 100);
    headerItem()->setToolTip(PowerColumn, PowerHeaderTip);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    // FitColumns relies on equal heights too: it multiplies the height of row 0 by the row count.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Callers address rows by index, so the view must not reorder them after SetRows has sorted
    // them.
    setSortingEnabled(false);
    // The view does not take ownership of a delegate; the parent passed here deletes it.
    setItemDelegate(new TGridDelegate(this));
    setStyle(VisibleIndicatorStyle());
    SetHelpKeyword(this, "rplx2help/results_selector.html");
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
        // itemChanged also reports changes of text, data and tooltips. The check box is in column
        // 0, so changes in the figure columns are dropped here.
        if (Column != 0 || !Item || !OnTick) return;
        OnTick(indexOfTopLevelItem(Item), KeyOf(Item), Item->checkState(0) == Qt::Checked);
    });
}

// The leading :: selects the free function on std::string; unqualified, the name would find this
// member instead.
bool TResultsTable::NaturalLess(const QString& A, const QString& B) {
    return ::NaturalLess(A.toStdString(), B.toStdString());
}

QStringList TResultsTable::TickedCaptions() const {
    QStringList List;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* Item = topLevelItem(i);
        if (Item->checkState(0) == Qt::Checked) List.append(Item->text(0));
    }
    // This is plain text order, not the natural order of the rows: I(C10) comes before I(C2) here,
    // while the table shows I(C2) first.
    List.sort();
    return List;
}

std::vector<TResultKey> TResultsTable::TickedKeys() const {
    std::vector<TResultKey> Keys;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* Item = topLevelItem(i);
        if (Item->checkState(0) == Qt::Checked) Keys.push_back(KeyOf(Item));
    }
    // The order of TickedCaptions.
    std::stable_sort(Keys.begin(), Keys.end(), [](const TResultKey& A, const TResultKey& B) {
        // Compared as QString because TickedCaptions sorts QStrings, so both lists match entry by
        // entry.
        return QString::fromStdString(A.Caption()) < QString::fromStdString(B.Caption());
    });
    return Keys;
}

// A row out of range has no item and yields a default key.
TResultKey TResultsTable::Key(int Row) const {
    return KeyOf(topLevelItem(Row));
}

TResultKey TResultsTable::KeyOf(const QTreeWidgetItem* Item) {
    if (!Item) return {};
    return {Item->data(0, ElementRole).toString().toStdString(),
            Item->data(0, CurrentRole).toBool()};
}

// Replaces every row. Ticks are matched by caption, so a caption in Ticked that has no row in the
// new result is dropped. The figure cells start empty and wait for SetStats, SetNoFigures or
// SetPower.
void TResultsTable::SetRows(std::vector<TResultKey> Keys, const QStringList& Ticked) {
    // The panel plots the ticked rows itself afterwards, through RefreshPlots, so the rebuild must
    // not reach OnTick.
    const QSignalBlocker Quiet(this);
    setUpdatesEnabled(false);
    clear();
    // Natural order: I(C2) before I(C10).
    std::stable_sort(Keys.begin(), Keys.end(), [](const TResultKey& A, const TResultKey& B) {
        return ::NaturalLess(A.Caption(), B.Caption());
    });
    QList<QTreeWidgetItem*> Items;
    for (const TResultKey& Key : Keys) {
        const QString Caption = QString::fromStdString(Key.Caption());
        auto* Item = new QTreeWidgetItem(QStringList{Caption});
        Item->setData(0, ElementRole, QString::fromStdString(Key.Element));
        Item->setData(0, CurrentRole, Key.Current);
        Item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        for (int k = 1; k < ColumnCount; ++k)
            Item->setTextAlignment(k, Qt::AlignRight | Qt::AlignVCenter);
        Item->setCheckState(0, Ticked.contains(Caption) ? Qt::Checked : Qt::Unchecked);
        Items.append(Item);
    }
    addTopLevelItems(Items);
    setUpdatesEnabled(true);
    viewport()->update();
}

// Writes Values[0] to column 1 and so on up to Values[4] in column 5. The text is formatted for
// reading, while ValueRole keeps the full number for copying. A row that does not exist is
// ignored.
void TResultsTable::SetStats(int Row, const double (&Values)[5]) {
    QTreeWidgetItem* Item = topLevelItem(Row);
    if (!Item) return;
    const QSignalBlocker Quiet(this);
    for (int k = 0; k < 5; ++k) {
        Item->setText(k + 1, QString::fromStdString(FormatEngineering(Values[k])));
        Item->setData(k + 1, ValueRole, Values[k]);
        // Removes the explanation an earlier SetNoFigures may have left on the cell.
        Item->setToolTip(k + 1, QString());
    }
    viewport()->update();
}

// Clears all columns after the caption, Power included, and puts the reason in column 1 alone; the
// tip is on each of them.
void TResultsTable::SetNoFigures(int Row, const QString& Why, const QString& Tip) {
    QTreeWidgetItem* Item = topLevelItem(Row);
    if (!Item) return;
    const QSignalBlocker Quiet(this);
    for (int k = 1; k < ColumnCount; ++k) {
        Item->setText(k, k == 1 ? Why : QString());
        // An invalid variant takes the old number away; otherwise CopyCell would still copy it in
        // place of the reason.
        Item->setData(k, ValueRole, QVariant());
        Item->setToolTip(k, Tip);
    }
    viewport()->update();
}

void TResultsTable::SetPower(int Row, TPowerCell Kind, double Value) {
    QTreeWidgetItem* Item = topLevelItem(Row);
    if (!Item) return;
    const QSignalBlocker Quiet(this);
    const QString Number = QString::fromStdString(FormatEngineering(Value));
    const QString Element = QString::fromStdString(KeyOf(Item).Element);
    // With None the value is not stored, so the 0 the panel passes along is copied as an empty
    // cell and not as a power of zero.
    Item->setData(PowerColumn, ValueRole, Kind == TPowerCell::None ? QVariant() : QVariant(Value));
    // Tells CopyText which of its two power columns the number belongs in.
    Item->setData(PowerColumn, VoltAmperesRole, Kind == TPowerCell::VoltAmperes);
    switch (Kind) {
    case TPowerCell::None:
        Item->setText(PowerColumn, QString());
        Item->setToolTip(PowerColumn, QString());
        break;
    case TPowerCell::Power:
        Item->setText(PowerColumn, Number);
        Item->setToolTip(PowerColumn, "Mean power of " + Element + ": " + Number + "W");
        break;
    case TPowerCell::VoltAmperes:
        Item->setText(PowerColumn, Number + " VA");
        Item->setToolTip(PowerColumn,
                         "Volt-amperes of " + Element + " (Vrms x Irms): " + Number + "VA");
        break;
    }
    viewport()->update();
}

void TResultsTable::SetInitialColumnWidths() {
    const QFontMetrics FM(font());
    const QTreeWidgetItem* Header = headerItem();
    for (int k = 0; k < columnCount(); ++k)
        setColumnWidth(k, std::max(FM.horizontalAdvance(Header->text(k) + "W") + 4, 48));
}

// Total is the width that shows the whole table, Captions the least width that shows column 0
// uncut. If the widest texts, with the added W, measure 80 in column 0 and 50 in column 1, the
// columns become 100 and 54 wide, and a table of just these two gives Total = 4 + 102 + 56 = 162
// before any scroll bar.
void TResultsTable::FitColumns(int& Total, int& Captions) {
    // Every column is as wide as its texts, in either mode, so no caption or number is cut.
    const QFontMetrics FM(font());
    const QTreeWidgetItem* Header = headerItem();
    const int Rows = topLevelItemCount();
    Total = 4;
    for (int k = 0; k < columnCount(); ++k) {
        int W = FM.horizontalAdvance(Header->text(k) + "W");
        for (int i = 0; i < Rows; ++i)
            W = std::max(W, FM.horizontalAdvance(topLevelItem(i)->text(k) + "W"));
        // Column 0 gets more room because its check box stands beside the text.
        W += k == 0 ? 20 : 4;
        setColumnWidth(k, W);
        Total += W + 2;
    }
    // Room for the vertical scroll bar when the rows do not fit, so no column is cut.
    int ScrollBar = 0;
    // Without rows there is no row height to measure, and a hidden table may not have its final
    // height yet, so neither case reserves a scroll bar.
    if (Rows > 0 && isVisible()) {
        const int Needed = header()->height() + Rows * sizeHintForRow(0) + 2 * frameWidth();
        if (Needed > height()) ScrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }
    Total += ScrollBar;
    Captions = columnWidth(0) + 4 + 2 * frameWidth() + ScrollBar;
}

void TResultsTable::focusInEvent(QFocusEvent* Event) {
    QTreeWidget::focusInEvent(Event);
    // The focus coming back after a menu or a window switch is not the user's choice.
    const auto Reason = Event->reason();
    if (OnUserFocus && Reason != Qt::PopupFocusReason && Reason != Qt::ActiveWindowFocusReason)
        OnUserFocus();
}

namespace {
// The shortest text that reads back as the same double, in the C locale.
QString PlainNumber(double Value) {
    // The shortest round-trip form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308. to_chars writes no terminating zero, so the length comes from End.
    char Buffer[32];
    const auto [End, Error] = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    if (Error != std::errc()) return QString();
    return QString::fromLatin1(Buffer, int(End - Buffer));
}

// A cell of the copied text: its number when it has one, else its text with nothing in it
// that would break the row or the column.
QString CopyCell(const QTreeWidgetItem* Item, int Column) {
    const QVariant Value = Item->data(Column, TResultsTable::ValueRole);
    if (Value.isValid()) return PlainNumber(Value.toDouble());
    QString Text = Item->text(Column);
    Text.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return Text;
}
} // namespace

// Copies all rows, ticked or not. The single Power column becomes two, watts and volt-amperes, so
// that numbers of different units do not share a column.
QString TResultsTable::CopyText() const {
    const QTreeWidgetItem* Header = headerItem();
    QStringList Line;
    for (int k = 0; k < PowerColumn; ++k)
        Line << Header->text(k);
    Line << Header->text(PowerColumn) + " [W]"
         << "Apparent power [VA]";
    QString Text = Line.join('\t') + '\n';
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* Item = topLevelItem(i);
        Line.clear();
        for (int k = 0; k < PowerColumn; ++k)
            Line << CopyCell(Item, k);
        const QString Power = CopyCell(Item, PowerColumn);
        // One of the two fields stays empty, which keeps each line as long as the header: 12.5 VA
        // gives an empty field and then 12.5, 12.5 W gives 12.5 and then an empty field.
        if (Item->data(PowerColumn, VoltAmperesRole).toBool())
            Line << QString() << Power;
        else
            Line << Power << QString();
        Text += Line.join('\t') + '\n';
    }
    return Text;
}

void TResultsTable::CopyToClipboard() const {
    QGuiApplication::clipboard()->setText(CopyText());
}

bool TResultsTable::event(QEvent* Event) {
    // The table's Copy wins over a window shortcut on the same key.
    if (Event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Copy)) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, and
        // keyPressEvent then does the copying.
        Event->accept();
        return true;
    }
    return QTreeWidget::event(Event);
}

void TResultsTable::keyPressEvent(QKeyEvent* Event) {
    // The item view's own Copy would take the current cell only.
    if (Event->matches(QKeySequence::Copy)) {
        CopyToClipboard();
        Event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(Event);
}
