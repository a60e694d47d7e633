// A combo box that chooses by itself when there is only one entry.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.ComboBox {
    id: combo

    property bool firstItemByDefault: false

    function _count() {
        if (!model)
            return 0
        return Array.isArray(model) ? model.length : (model.count !== undefined ? model.count : Number(model) || 0)
    }
    function _choose() {
        var count = _count()
        if (count === 0)
            return
        if (count === 1)
            currentIndex = 0
        else
            currentIndex = firstItemByDefault ? 0 : -1
    }

    enabled: !(_count() === 1 && currentIndex === 0)
    indicator.visible: enabled
    opacity: 1
    onModelChanged: _choose()
    Component.onCompleted: _choose()
}
