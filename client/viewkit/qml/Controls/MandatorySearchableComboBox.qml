// A searchable combo box that chooses by itself when there is only one
// entry, and is enabled only when there is a choice.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.SearchableComboBox {
    function _choose() {
        currentIndex = _count(model) === 1 ? 0 : -1
    }
    enabled: count > 1
    opacity: 1
    onModelChanged: _choose()
    Component.onCompleted: _choose()
}
