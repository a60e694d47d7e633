import QtQuick 2.15
import "../TableView" as Base

Base.TableViewRow {
    cellLeftMargin: 15
    height: (table ? table.rowHeight : 40) + 1
}
