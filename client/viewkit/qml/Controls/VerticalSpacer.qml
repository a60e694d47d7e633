// Takes the free height of a layout.
import QtQuick 2.15
import QtQuick.Layouts 1.15

Item {
    Layout.fillHeight: true
}
