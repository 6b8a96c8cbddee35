#pragma once
// standartTableModel: the fixed grid of texts and background colours behind
// the workbench's target and track tables.
//
// Thread contract: the model lives in the GUI thread, where its QTableView
// reads it. The tracker thread writes it (resetCells, setData,
// notifyAllChanged) after every cycle. `lock` (non-recursive) guards the
// cells and the labels; every accessor takes it for one call and never calls
// back into the model while holding it. rows and columns never change, so
// rowCount and columnCount take no lock. notifyAllChanged always emits
// dataChanged in the GUI thread (it queues the emission when called from
// another one), so views never get a model signal from a foreign thread.

#include <QAbstractTableModel>
#include <QColor>
#include <QMutex>
#include <QString>
#include <QVector>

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

    // Writer helpers for the views: one cell, under one lock each.
    void setCellText(int row, int column, const QString &text);
    void setCellColor(int row, int column, const QColor &color);

private:
    bool inside(int row, int column) const
    {
        return row >= 0 && row < rows && column >= 0 && column < columns;
    }

    int rows;
    int columns;
    QMutex *lock;
    QVector<QVector<QString>> texts;
    QVector<QVector<QColor>> colors;
    QVector<QString> columnLabels;
    QVector<QString> rowLabels;
};
