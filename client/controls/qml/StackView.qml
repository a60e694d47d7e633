import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.StackView {
    id: control

    readonly property int _sign: control.mirrored ? -1 : 1

    pushEnter: Transition {
        XAnimator { from: control._sign * control.width; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }
    pushExit: Transition {
        XAnimator { from: 0; to: -control._sign * control.width; duration: 400; easing.type: Easing.OutCubic }
    }
    popEnter: Transition {
        XAnimator { from: -control._sign * control.width; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }
    popExit: Transition {
        XAnimator { from: 0; to: control._sign * control.width; duration: 400; easing.type: Easing.OutCubic }
    }
    replaceEnter: Transition {
        XAnimator { from: control._sign * control.width; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }
    replaceExit: Transition {
        XAnimator { from: 0; to: -control._sign * control.width; duration: 400; easing.type: Easing.OutCubic }
    }
}
