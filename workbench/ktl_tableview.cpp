/*
 * Hands its parent to QTableView and leaves everything else to it.
 */
#include "ktl_tableview.h"

ktl_tableView::ktl_tableView(QWidget *parent) : QTableView(parent) {}
