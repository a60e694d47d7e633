// A column of the virtual table, declared as a child of it.
import QtQuick 2.15
import "../TableView" as Base

Base.TableViewColumn {
    headerDelegate: Component { CacheTableViewHeaderItem {} }
    itemDelegate: Component { CacheTableViewItem {} }
}
