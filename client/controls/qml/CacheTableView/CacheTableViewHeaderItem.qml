import QtQuick 2.15
import "../TableView" as Base

Base.TableViewHeaderItem {
    titleMargin: 15
    keepMouseWhileResizing: true
}
