#pragma once
// standartTableModel: the fixed grid (rows and columns never change) of texts
// and background colours behind the workbench's target and track tables.
// Thread contract: lives and is written in the GUI thread, where its views
// read it; commitCycle emits dataChanged at once, in the writer's thread.
// `lock` (non-recursive) keeps a reader in another thread (cellText, cell)
// from seeing half a value; no accessor calls back into the model holding
// it. notifyAllChanged alone may be called from any thread (it notifies in
// the GUI thread).

#include <QAbstractTableModel>
#include <QColor>
#include <QMutex>
#include <QString>
#include <QVector>

#include <algorithm>

class standartTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    standartTableModel(int rows, int columns);
    ~standartTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void resetCells();
    void notifyAllChanged();
    bool setHorizontalHeaderLabel(int section, const QString &text);
    bool setVerticalHeaderLabel(int section, const QString &text);
    QString cellText(int row, int column) const;
    QColor cellColor(int row, int column) const;
    // The text and background colour of one cell under one lock, as data()
    // gives them for the display and background roles (which takes the lock
    // and builds a QVariant for each role asked); false outside the grid.
    bool cell(int row, int column, QString *text, QColor *color) const;

    // Writer helpers for the views: one cell, under one lock each.
    void setCellText(int row, int column, const QString &text);
    void setCellColor(int row, int column, const QColor &color);

    // A cycle's writer fills a draft (beginCycle, draftText, draftColor)
    // without any lock and hands it over with commitCycle: only cells whose
    // text or colour differ change and are announced; cells the draft left
    // alone become empty and white.
    void beginCycle();
    void draftText(int row, int column, const QString &text)
    {
        draftText(row, column, text.constData(), text.size());
    }
    // The characters are copied into the draft cell's own buffer, which the
    // cell keeps from cycle to cycle (as the shown cell keeps its own), so a
    // cycle that rewrites thousands of cells allocates next to nothing.
    void draftText(int row, int column, const QChar *text, int length)
    {
        if (inside(row, column)) {
            DraftText &d = draftTexts[row * columns + column];
            if (length <= kDraftInline) {
                std::copy(text, text + length, d.text);
                d.length = length;
            } else {
                d.longText.setUnicode(text, length);
                d.length = -1;
            }
        }
        touchRow(row);
    }
    // A figure with two decimals, and a whole number, as the tables show
    // them, written into the draft without a string of their own.
    void draftFixed2(int row, int column, float v);
    void draftInteger(int row, int column, qlonglong v);
    void draftColor(int row, int column, const QColor &color)
    {
        if (inside(row, column))
            draftColors[row * columns + column] = color;
        touchRow(row);
    }
    void commitCycle();

private:
    bool inside(int row, int column) const
    {
        return row >= 0 && row < rows && column >= 0 && column < columns;
    }
    void touchRow(int row)
    {
        if (row >= draftRows && row < rows)
            draftRows = row + 1;
    }
    void announceChangedCells();

    int rows;
    int columns;
    QMutex *lock;
    QVector<QVector<QString>> texts;
    QVector<QVector<QColor>> colors;
    QVector<QString> columnLabels;
    QVector<QString> rowLabels;

    // The draft: the writer's alone; rows from draftRows on are untouched
    // (empty and white). A draft text lives in its cell (the figures the
    // tables show are short) or, when longer, in a string of its own: one
    // copy in, one comparison with the shown text at the commit, and no
    // string handling for the thousands of cells a cycle rewrites.
    enum { kDraftInline = 22 };
    struct DraftText {
        int length = 0;  // characters in `text`; -1: the text is longText
        QChar text[kDraftInline];
        QString longText;
        const QChar *data() const { return length < 0 ? longText.constData() : text; }
        int size() const { return length < 0 ? longText.size() : length; }
    };
    QVector<DraftText> draftTexts;
    QVector<QColor> draftColors;
    int draftRows = 0;
    int committedRows = 0;
    // Cells changed by the commit being announced (guarded by lock),
    // row * columns + column, each once.
    QVector<int> changedCells;
    QVector<bool> cellPending;
};
