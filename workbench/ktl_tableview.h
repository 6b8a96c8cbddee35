#pragma once
// ktl_tableView: the table view of the workbench's target and track tables.
// Their model announces every changed cell on its own, so the view repaints
// each changed cell's rect; it paints as QTableView does.
//
// Thread contract: GUI thread only, like every widget.

#include <QTableView>

class ktl_tableView : public QTableView
{
    Q_OBJECT
public:
    explicit ktl_tableView(QWidget *parent = nullptr);
};
