// A clipped list with the styled vertical scroll bar; a user about to
// replace the model calls beforeModelChanged() so that the scroll position
// survives the change.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

ListView {
    id: view

    property bool scrolable: true
    property real _savedPosition: 0
    property bool _restorePending: false
    readonly property bool _barShown: scrolable && contentHeight > height

    signal beforeModelChanged()

    clip: true
    rightMargin: _barShown ? bar.width : 0

    onBeforeModelChanged: {
        _savedPosition = bar.position
        _restorePending = true
    }
    onModelChanged: {
        if (!_restorePending)
            return
        _restorePending = false
        if (_savedPosition > 0 && _barShown)
            bar.position = _savedPosition
    }

    ScrollBar.vertical: Controls.ScrollBar {
        id: bar
        width: 14
        policy: view._barShown ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
    }
}
