// Test stand-in: a form node that validates its enabled leaves and marks
// the failing ones.
import QtQuick 2.15

Item {
    property string name
    visible: false

    function validate() {
        var valid = true
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (child.enabled && typeof child.validate === "function" && !child.validate())
                valid = false
        }
        return valid
    }
}
